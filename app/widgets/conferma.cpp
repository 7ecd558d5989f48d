/*
 * Builds modal confirmation dialogs and awaits their answers. `dialogoConferma` lays out an
 * optional title, the text, an error row (only when `invio` is given) and the two buttons, and
 * decides which button takes Enter. `chiediConferma` and `chiediUscita` await the same dialog, but
 * `chiediUscita` also tags it with the `kDomandaUscita` property. `domandaUscitaAperta` looks for
 * a tagged, visible dialog. `domandaUscitaSenzaSalvare` fills in the options of the
 * leave-without-saving question that `chiediUscitaSenzaSalvare` asks.
 */
#include "widgets/conferma.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"

#include <algorithm>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace haccp {

namespace {

// Set by `chiediUscita` and read by `domandaUscitaAperta`; the two must use the same name.
constexpr char kDomandaUscita[] = "domandaUscita";

QDialog *dialogoConferma(QWidget *context, const ConfermaOptions &options)
{
    QDialog *dialog = nuovoDialogo(context, QStringLiteral("confermaDialog"), options.titolo);
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    // With an empty title, the text is the first line of the dialog.
    if (!options.titolo.isEmpty()) {
        auto *title = new QLabel(options.titolo, dialog);
        title->setObjectName(QStringLiteral("confermaTitolo"));
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        title->setWordWrap(true);
        title->setTextFormat(Qt::PlainText);
        layout->addWidget(title);
    }
    auto *text = new QLabel(options.testo, dialog);
    text->setObjectName(QStringLiteral("confermaTesto"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    RigaErrore *errore = nullptr;
    // Without `invio` the pointer stays null and no error row is added.
    if (options.invio) {
        errore = new RigaErrore({}, dialog);
        errore->setObjectName(QStringLiteral("confermaErrore"));
        layout->addWidget(errore);
    }
    const BottoniDialogo buttons = bottoniDialogo(dialog, layout, options.annulla, QStringLiteral("confermaAnnulla"), options.conferma,
                                                  QStringLiteral("confermaOk"));
    if (options.invio) {
        // The OK button no longer accepts the dialog directly; a click starts the send instead.
        // The init-captures copy the prefix and the function, so the lambda does not depend on
        // `options` outliving this call.
        QObject::disconnect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(buttons.ok, &QPushButton::clicked, dialog,
                         [dialog, ok = buttons.ok, annulla = buttons.annulla, errore, prefisso = options.prefissoErrore,
                          invio = options.invio] { spawn(inviaDalDialogo(dialog, ok, annulla, errore, prefisso, invio)); });
    }
    QPushButton *ok = buttons.ok;
    ok->setProperty("variant", QStringLiteral("filled"));
    if (options.pericolo) {
        // What cannot be undone is never done by an Enter out of habit: the safe button has the focus.
        // White on the dark theme's lighter red is 2.8:1: a filled red button is the one red in both.
        const QColor rosso = themeColors(false).danger;
        ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(rosso.name()));
    }
    if (options.pericolo || options.annullaPredefinito) {
        // Without this, the OK button could take Enter when it has the focus, even though Cancel
        // is the default.
        ok->setAutoDefault(false);
        buttons.annulla->setDefault(true);
        buttons.annulla->setFocus(Qt::OtherFocusReason);
    } else {
        // In the ordinary case Enter confirms.
        ok->setDefault(true);
    }
    return dialog;
}

} // namespace

QCoro::Task<bool> chiediConferma(QWidget *context, ConfermaOptions options)
{
    QDialog *dialog = dialogoConferma(context, options);
    const int code = co_await attendiDialogo(dialog);
    // Any other result, rejected included, gives false.
    co_return code == QDialog::Accepted;
}

ConfermaOptions domandaUscitaSenzaSalvare(QString testo)
{
    ConfermaOptions options;
    options.titolo = QStringLiteral("Uscire senza salvare?");
    options.testo = std::move(testo);
    options.annulla = QStringLiteral("Resta");
    options.conferma = QStringLiteral("Esci senza salvare");
    options.pericolo = true;
    return options;
}

QCoro::Task<bool> chiediUscitaSenzaSalvare(QWidget *context, QString testo)
{
    ConfermaOptions domanda = domandaUscitaSenzaSalvare(std::move(testo));
    const bool esci = co_await chiediUscita(context, std::move(domanda));
    co_return esci;
}

QCoro::Task<bool> chiediUscita(QWidget *context, ConfermaOptions domanda)
{
    QDialog *dialog = dialogoConferma(context, domanda);
    // This tag alone tells these dialogs apart from other `confermaDialog`s that `chiediConferma`
    // opens.
    dialog->setProperty(kDomandaUscita, true);
    const int code = co_await attendiDialogo(dialog);
    co_return code == QDialog::Accepted;
}

bool domandaUscitaAperta(const QWidget *window)
{
    if (!window)
        return false;
    // `findChildren` searches all descendants, so a question shown over one of the window's
    // dialogs is found too. Only a visible, tagged dialog counts.
    const auto dialogs = window->findChildren<QDialog *>(QStringLiteral("confermaDialog"));
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog *d) { return d->isVisible() && d->property(kDomandaUscita).toBool(); });
}

} // namespace haccp
