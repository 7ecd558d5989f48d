#include "features/auth/recupero_password.h"

#include "widgets/bottom_sheet.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace haccp {

QCoro::Task<> mostraRecuperoPassword(QWidget *context, QString email)
{
    QPointer<QWidget> where(context);
    if (!where)
        co_return;
    // The reset itself comes with the registration screens; the sheet keeps its place meanwhile.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("RecuperoPassword"));
    content->setProperty("email", email);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 40);
    column->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Password dimenticata?"), content);
    title->setProperty("role", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    auto *notice = new QLabel(QStringLiteral("Questa sezione è in preparazione."), content);
    notice->setProperty("role", QStringLiteral("muted"));
    notice->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(notice);
    co_await BottomSheet::open(where, content);
}

} // namespace haccp
