#pragma once

#include "features/voce/voce_sheet_state.h"
#include "widgets/app_snack.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class HaccpApi;
class StateScope;

// Ticking stopped part way: some checklists were saved before a failure.
class SpuntePartiali : public AppError {
public:
    SpuntePartiali(int spuntate, QString motivo);
    [[nodiscard]] int spuntate() const { return m_spuntate; }

private:
    int m_spuntate;
};

// The voice sheet's lookups (voce_lookups.cpp) and actions (voce_actions.cpp) over the backend.
// `contesto` is the sheet's content: dialogs open over its window, and the sheet that holds it is
// the one an action closes.
// A QObject so that a wait can tell whether the services are still there when it resumes.
class ServiziVoce final : public QObject, public VoceServizi {
public:
    ServiziVoce(StateScope &scope, QWidget *contesto);

    QCoro::Task<> comincia(VoceSheetState &stato, ComandoVocale comando) override;
    QCoro::Task<> cercaProposte(VoceSheetState &stato) override;
    QCoro::Task<> cercaCandidati(VoceSheetState &stato) override;
    void dopoCandidati(VoceSheetState &stato) override;
    QCoro::Task<> giorniDalCatalogo(VoceSheetState &stato) override;
    void usaProposta(VoceSheetState &stato, int indice) override;
    [[nodiscard]] std::optional<int> sceltaProposta(const VoceSheetState &stato, const QString &parole) override;
    [[nodiscard]] std::optional<int> sceltaCiclo(const VoceSheetState &stato, const QString &parole) override;
    [[nodiscard]] std::optional<int> sceltaRicetta(const VoceSheetState &stato, const QString &parole) override;
    bool rispostaPulizia(VoceSheetState &stato, const QString &parole) override;
    QCoro::Task<> apriRicettaScelta(VoceSheetState &stato) override;
    QCoro::Task<> conferma(VoceSheetState &stato) override;

    // Fills the form from the command and resets every lookup.
    void riempi(VoceSheetState &stato, const ComandoVocale &comando);
    QCoro::Task<> caricaPulizie(VoceSheetState &stato);
    QCoro::Task<> caricaCicli(VoceSheetState &stato, QString nome = {});
    QCoro::Task<> caricaIdee(VoceSheetState &stato, QString parole = {});
    [[nodiscard]] QDate fraGiorni(const VoceSheetState &stato, qint64 giorni) const;
    // Ticks the chosen cleaning items; the sentence that says what was ticked.
    QCoro::Task<QString> spuntaPulizie(VoceSheetState &stato);

private:
    // Each action yields its done sentence, or none when it ended on its own.
    QCoro::Task<std::optional<QString>> etichette(VoceSheetState &stato);
    QCoro::Task<std::optional<QString>> carica(VoceSheetState &stato);
    QCoro::Task<std::optional<QString>> etichettaRapida(VoceSheetState &stato);
    QCoro::Task<std::optional<QString>> abbattimento(VoceSheetState &stato);
    QCoro::Task<std::optional<QString>> fineAbbattimento(VoceSheetState &stato);
    QCoro::Task<std::optional<QString>> usa(VoceSheetState &stato);

    // The session's backend; an action without one fails with the line that says so.
    [[nodiscard]] std::shared_ptr<HaccpApi> apiAttiva() const;
    // Where messages go once the sheet has closed: the page beneath it.
    [[nodiscard]] QWidget *paginaSotto() const;
    // Marks the conversation over and closes the sheet.
    void chiudiFoglio(VoceSheetState &stato);
    // Closes the sheet and tells the page beneath how it ended.
    void chiudiConAvviso(VoceSheetState &stato, const QString &frase, const SnackOptions &opzioni = {});
    // A failure after the record was written: the sheet closes and the page beneath tells what
    // was saved and what failed. Touches nothing of this object after its first wait.
    QCoro::Task<> dopoScrittura(VoceSheetState &stato, std::exception_ptr errore, QString prefisso);

    StateScope &m_scope;
    QPointer<QWidget> m_contesto;
};

// What a coroutine of the services checks after each wait before it touches the sheet or the
// services again: the sheet's state still there and open, and the services still there.
struct Ancora {
    QPointer<VoceSheetState> stato;
    QPointer<ServiziVoce> servizi;

    [[nodiscard]] bool vivo() const { return stato && stato->aperto && servizi; }
};

} // namespace haccp
