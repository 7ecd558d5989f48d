#include "widgets/dialogo.h"

#include "widgets/bottom_sheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

QDialog *nuovoDialogo(QWidget *context, const QString &name, const QString &title)
{
    QWidget *window = context ? context->window() : nullptr;
    auto *dialog = new QDialog(window);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(title);
    return dialog;
}

BottoniDialogo bottoniDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &annulla, const QString &annullaName, const QString &ok,
                              const QString &okName)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BottoniDialogo b{new QPushButton(annulla, dialog), new QPushButton(ok, dialog)};
    b.annulla->setObjectName(annullaName);
    b.ok->setObjectName(okName);
    buttons->addWidget(b.annulla);
    buttons->addWidget(b.ok);
    layout->addLayout(buttons);
    QObject::connect(b.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.annulla, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

QCoro::Task<int> attendiDialogo(QDialog *dialog)
{
    detail::ResultRelay relay;
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay](int code) { emit relay.done(code); });
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.done(int(QDialog::Rejected)); });
    dialog->open();
    const QVariant code = co_await qCoro(&relay, &detail::ResultRelay::done);
    co_return code.toInt();
}

} // namespace haccp
