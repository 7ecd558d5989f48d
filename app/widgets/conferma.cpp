#include "widgets/conferma.h"

#include "core/theme/app_theme.h"
#include "widgets/bottom_sheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

QCoro::Task<bool> chiediConferma(QWidget *context, ConfermaOptions options)
{
    QWidget *window = context ? context->window() : nullptr;
    auto *dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("confermaDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(options.titolo);
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    if (!options.titolo.isEmpty()) {
        auto *title = new QLabel(options.titolo, dialog);
        title->setObjectName(QStringLiteral("confermaTitolo"));
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        title->setWordWrap(true);
        layout->addWidget(title);
    }
    auto *text = new QLabel(options.testo, dialog);
    text->setObjectName(QStringLiteral("confermaTesto"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(options.annulla, dialog);
    cancel->setObjectName(QStringLiteral("confermaAnnulla"));
    auto *ok = new QPushButton(options.conferma, dialog);
    ok->setObjectName(QStringLiteral("confermaOk"));
    ok->setProperty("variant", QStringLiteral("filled"));
    if (options.pericolo)
        ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(dangerOf(window).name()));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    detail::ResultRelay relay;
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay](int code) { emit relay.done(code); });
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.done(int(QDialog::Rejected)); });
    dialog->open();
    const QVariant code = co_await qCoro(&relay, &detail::ResultRelay::done);
    co_return code.toInt() == QDialog::Accepted;
}

} // namespace haccp
