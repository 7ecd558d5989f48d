// The voice sheet: from the microphone tap to the sheet's first full paint, and from a tap on the
// card "Usa" (its stock items already at hand) to its 5 stock cards painted. Prints the medians.
//
//   cmake -S . -B build-bench -DHACCP_BUILD_BENCH=ON -DHACCP_BUILD_TESTS=ON && ninja -C build-bench bench_voce_sheet
//   QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_voce_sheet [repetitions]

#include "bench_util.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/voce/voce_campi.h"
#include "features/voce/voce_sheet.h"
#include "features/voce/voce_sheet_state.h"
#include "support/test_platform.h"
#include "widgets/bottom_sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;
using namespace haccp::test;

namespace {

// Lookups that answer at once: a "usa" command finds five stock items.
class ServiziPronti final : public VoceServizi {
public:
    // Answers a command at once: it takes the command's type, offers five stock items, then
    // signals the change, without waiting on anything.
    QCoro::Task<> comincia(VoceSheetState &s, ComandoVocale comando) override
    {
        s.tipo = comando.tipo;
        QList<ExpiryItem> items;
        for (int i = 0; i < 5; ++i) {
            ExpiryItem item;
            item.id = i + 1;
            item.productName = QStringLiteral("Mozzarella di bufala %1").arg(i + 1);
            // Expiries run from yesterday to three days ahead (offsets -1 to 3 from s.oggi()),
            // each lot with 2.5 kg left.
            item.expiryDate = s.oggi().addDays(i - 1);
            item.lotResiduo = 2.5;
            item.lotUnita = QStringLiteral("kg");
            items.append(item);
        }
        s.candidati = items;
        emit s.changed();
        co_return;
    }
    // The other lookups do nothing and choose nothing, so only the opening and the card tap do any
    // work.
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

// Five rounds of the event loop, for handled events that post further ones.
void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Fusion style with the light theme's palette and style sheet, so the sheet paints with the
    // app's look.
    app.setStyle(QStringLiteral("Fusion"));
    const AppTheme theme = buildLightTheme();
    app.setPalette(theme.palette);
    app.setStyleSheet(theme.styleSheet);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    TestPlatform platform;
    platform.speech().available = false;
    std::unique_ptr<Preferences> prefs = platform.openPreferences();
    QWidget window;
    window.resize(1000, 860);
    // The scope is parented to the window but deleted explicitly before main returns, while prefs,
    // which it is given, is still alive.
    auto *scope = new StateScope(platform.platform(), *prefs, &window);
    auto *page = new QWidget(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(page);
    window.show();
    drain();
    // Each opening gets a new ServiziPronti from this factory.
    const CreaServiziVoce crea = [](StateScope &, QWidget *) { return std::make_unique<ServiziPronti>(); };

    std::vector<double> apertura;
    std::vector<double> usa;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        // The sheet is looked up right after the spawn, before any event is processed; the time
        // covers one round of events and a grab of the whole window.
        spawn(apriComandoVocale(page, crea));
        VoceSheet *sheet = window.findChild<VoceSheet *>();
        QCoreApplication::processEvents();
        const QPixmap primo = window.grab(); // the first full paint
        apertura.push_back(t.nsecsElapsed() / 1e6);
        checksum += primo.width();

        // drain settles the layout so the card has its size. The check below stops with exit code
        // 1 if the card is hidden or zero wide, and this settling is not timed because the timer
        // restarts afterwards.
        QWidget *card = sheet->findChild<QWidget *>(QStringLiteral("schedaComandoUsa"));
        drain();
        if (!card->isVisible() || card->width() == 0) {
            std::fprintf(stderr, "the card \"Usa\" is not shown\n");
            return 1;
        }
        t.restart();
        // A click at the card's centre stands for the tap on Usa.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        QCoreApplication::processEvents();
        const QPixmap schede = window.grab();
        usa.push_back(t.nsecsElapsed() / 1e6);
        int mostrate = 0;
        // Counts only visible stock cards; any count other than the five items from comincia exits
        // with 1.
        for (SchedaScelta *s : sheet->findChildren<SchedaScelta *>())
            mostrate += s->isVisible() ? 1 : 0;
        if (mostrate != 5) {
            std::fprintf(stderr, "expected 5 stock cards, got %d\n", mostrate);
            return 1;
        }
        checksum += schede.height() + mostrate;

        // Closes the sheet and lets the events of its closing run.
        BottomSheet::of(sheet)->dismiss();
        drain();
        // The closed sheet goes before the next opening looks for the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Deleted here, before the window and prefs go out of scope.
    delete scope;
    std::printf("microphone tap to first full paint: %.2f ms\n\"Usa\" to 5 stock cards painted: %.2f ms\n(checksum %.0f, %d runs)\n",
                median(apertura), median(usa), checksum, repetitions);
    return 0;
}
