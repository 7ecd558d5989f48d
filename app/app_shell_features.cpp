/*
 * Fills a ShellFeatures object, parented to the window, with the callbacks the shell calls to
 * reach the voice sheet, lot scanner, tour, printer page and video guides. It also forwards the
 * changed signals of the wake-word listener, the tour state and the published guides to the
 * shell's three notification signals. Tour and guides are captured through QPointer, so a callback
 * run after either is destroyed answers nullopt or false instead of touching it.
 */
#include "app_shell_features.h"

#include "core/state/state.h"
#include "core/utils/async.h"
#include "features/guida/guide_video.h"
#include "features/onboarding/tour_guidato.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/scanner/scan_lot_screen.h"
#include "features/voce/ehi_ulma.h"
#include "features/voce/voce_sheet.h"
#include "widgets/shell_features.h"

#include <QPointer>

namespace haccp {

ShellFeatures *creaShellFeatures(QWidget *window, TourState &tour, GuidePubblicate &guide)
{
    auto *f = new ShellFeatures(window);
    f->apriComandoVocale = [](QWidget *context) { return apriComandoVocale(context); };
    f->nuovaScansioneLotto = []() -> QWidget * { return new ScanLotScreen; };
    f->inAscolto = [] { return EhiUlma::istanza().inAscolto(); };
    // The wake callback is stored before the listening task is spawned. Stopping here only clears
    // that callback.
    f->avviaAscolto = [](std::function<void()> alRisveglio) {
        EhiUlma::istanza().setAlRisveglio(std::move(alRisveglio));
        spawn(EhiUlma::istanza().inizia());
    };
    f->fermaAscolto = [] { EhiUlma::istanza().setAlRisveglio({}); };
    QObject::connect(&EhiUlma::istanza(), &StateHolder::changed, f, &ShellFeatures::ascoltoChanged);

    QPointer<TourState> tourState(&tour);
    f->avviaTour = [](const QWidget *context) { avviaTour(context); };
    f->tappaTour = [tourState]() -> std::optional<int> { return tourState ? tourState->value() : std::nullopt; };
    QObject::connect(&tour, &StateHolder::changed, f, &ShellFeatures::tourChanged);

    QPointer<GuidePubblicate> guideList(&guide);
    f->nuovaPaginaStampante = []() -> QWidget * { return new ImpostazioniStampantePage(false); };
    f->ciSonoGuide = [guideList] { return guideList && !guideList->guide().isEmpty(); };
    f->apriElencoGuide = [](QWidget *context) { return apriElencoGuide(context); };
    QObject::connect(&guide, &StateHolder::changed, f, &ShellFeatures::guideChanged);
    return f;
}

} // namespace haccp
