#include "widgets/conferma.h"

#include "core/theme/app_theme.h"
#include "widgets/dialogo.h"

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
    QDialog *dialog = nuovoDialogo(context, QStringLiteral("confermaDialog"), options.titolo);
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
    QPushButton *ok = bottoniDialogo(dialog, layout, options.annulla, QStringLiteral("confermaAnnulla"), options.conferma,
                                     QStringLiteral("confermaOk"))
                          .ok;
    ok->setProperty("variant", QStringLiteral("filled"));
    if (options.pericolo)
        ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(dangerOf(dialog->parentWidget()).name()));
    ok->setDefault(true);

    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

} // namespace haccp
