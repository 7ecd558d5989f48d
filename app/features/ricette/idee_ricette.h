#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "models/ricette.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

class QWidget;

namespace haccp {

class StateScope;

// Days to an expiry in words: "oggi" (also past), "domani", "dopodomani", "tra 5 giorni".
[[nodiscard]] QString quandoScade(qint64 giorni);
// Danger for today or earlier, warning for one or two days, accent from three on.
[[nodiscard]] QColor coloreUrgenza(const QWidget *context, qint64 giorni);
// The line under "Usa prima che scada" for that many products expiring within the week.
[[nodiscard]] QString sottotitoloIdee(qint64 inScadenza);

// What a card of one idea writes, line by line (empty lines are not shown).
struct TestiIdea {
    QString categoria;   // in capitals
    QString nome;
    QString manca;       // "manca 2", empty when nothing is missing
    struct Gettone {
        QString testo;
        qint64 giorni = 0;
    };
    QList<Gettone> gettoni;
    QString inMagazzino; // "In magazzino: …"
    QString mancanti;    // "Manca: …"
};
[[nodiscard]] TestiIdea testiIdea(const IdeaRicetta &idea);

// The texts read aloud for an idea, in order: its name and ingredients, then its method, each
// cut into chunks of at most 280 characters (a sentence longer than that is cut at its last comma
// before 280, or at 280).
[[nodiscard]] QStringList frasiDellaRicetta(const IdeaRicetta &idea);

// The recipe ideas built from what expires within a week. One per window, made by the first
// screen that asks for it. After a change of stock data or a new session it reloads at once while
// a screen that shows it is visible, else the next time one is shown.
class IdeeRicetteProvider : public StateHolder {
    Q_OBJECT
public:
    IdeeRicetteProvider(StateScope &scope, QObject *parent);

    // The one on the window that holds `context`, made there when missing; none without a scope.
    [[nodiscard]] static IdeeRicetteProvider *of(QWidget *context);
    // The ideas of the window that holds `context` are out of date, when they were ever asked for.
    static void invalida(const QWidget *context);

    [[nodiscard]] const Loader<HaccpApi::IdeeRicette> &valore() const { return m_loader; }
    void reload();
    QCoro::Task<> reloadAndWait();
    // `screen` shows the ideas: while it is visible a change reloads them at once.
    void segui(QWidget *screen);
    // A screen that shows the ideas was shown: they reload when a change came meanwhile.
    void mostrato();
    [[nodiscard]] bool scaduti() const { return m_scaduti; }

private:
    void cambiati();

    Loader<HaccpApi::IdeeRicette> m_loader;
    QList<QPointer<QWidget>> m_schermi;
    bool m_scaduti = false;
};

// The recipe card of an idea in a sheet; with `leggi` it starts reading aloud at once. "Prepara"
// goes on to the preparation sheet. Completes when the last of them closes.
QCoro::Task<> apriRicetta(QWidget *context, IdeaRicetta idea, bool leggi = false);
// The preparation sheet of an idea; completes when it closes.
QCoro::Task<> apriPrepara(QWidget *context, IdeaRicetta idea);

} // namespace haccp
