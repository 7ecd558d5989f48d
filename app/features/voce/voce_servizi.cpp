#include "features/voce/voce_servizi.h"

#include "features/voce/voce_sheet_state.h"

namespace haccp {

namespace {

// Placeholder until the lookups and actions land: nothing is looked up, nothing is done.
class ServiziVuoti final : public VoceServizi {
public:
    QCoro::Task<> comincia(VoceSheetState &, ComandoVocale) override { co_return; }
    QCoro::Task<> cercaProposte(VoceSheetState &) override { co_return; }
    QCoro::Task<> cercaCandidati(VoceSheetState &) override { co_return; }
    void dopoCandidati(VoceSheetState &) override {}
    QCoro::Task<> giorniDalCatalogo(VoceSheetState &) override { co_return; }
    void usaProposta(VoceSheetState &, int) override {}
    std::optional<int> sceltaProposta(const VoceSheetState &, const QString &) override { return std::nullopt; }
    std::optional<int> sceltaCiclo(const VoceSheetState &, const QString &) override { return std::nullopt; }
    std::optional<int> sceltaRicetta(const VoceSheetState &, const QString &) override { return std::nullopt; }
    bool rispostaPulizia(VoceSheetState &, const QString &) override { return false; }
    QCoro::Task<> apriRicettaScelta(VoceSheetState &) override { co_return; }
    QCoro::Task<> conferma(VoceSheetState &) override { co_return; }
};

} // namespace

std::unique_ptr<VoceServizi> creaServiziVoce(StateScope &, QWidget *)
{
    return std::make_unique<ServiziVuoti>();
}

} // namespace haccp
