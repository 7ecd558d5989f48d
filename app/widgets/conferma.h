#pragma once

#include <QString>
#include <functional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

struct ConfermaOptions {
    QString titolo;
    QString testo;
    QString conferma = QStringLiteral("Conferma");
    QString annulla = QStringLiteral("Annulla");
    // The confirming button filled in red (the light theme's, readable in both themes).
    bool pericolo = false;
    // The safe button has the focus and takes Enter, the confirming one staying in its colour
    // (always so with `pericolo`): for what one press cannot undo.
    bool annullaPredefinito = false;
    // When given, confirming sends it with the question still open (buttons off, no close); a
    // failure shows inside, after `prefissoErrore`, and the question stays for another try.
    std::function<QCoro::Task<>()> invio;
    QString prefissoErrore;
};

// A modal question over the window of `context`; true only when confirmed. Awaited, never a
// nested event loop.
QCoro::Task<bool> chiediConferma(QWidget *context, ConfermaOptions options);

// "Uscire senza salvare?" over what holds unsaved input, `testo` saying what would be lost; true
// when the person chooses to leave ("Resta" keeps the focus).
QCoro::Task<bool> chiediUscitaSenzaSalvare(QWidget *context, QString testo);

// The options of that question.
[[nodiscard]] ConfermaOptions domandaUscitaSenzaSalvare(QString testo);

// A question before dropping what was typed, in a form's own words (goods receiving's "Uscire
// senza tracciare?"); true when the person chooses to leave.
QCoro::Task<bool> chiediUscita(QWidget *context, ConfermaOptions domanda);

// Whether a question before dropping what was typed is shown over `window` (or over a dialog
// of it): a close of the window then waits for its answer instead of asking again.
[[nodiscard]] bool domandaUscitaAperta(const QWidget *window);

} // namespace haccp
