// A change of theme from the user menu's buttons, after all eight branches have been opened: from
// the choice to the window painted in the new theme. Prints the medians of both directions.
//
//   cmake -S . -B build-bench -DHACCP_BUILD_BENCH=ON -DHACCP_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
//   ninja -C build-bench bench_theme
//   QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_theme [repetitions]

#include "bench_util.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;
using namespace haccp::test;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // A venue of the stand-in with its points, readings and cleanings, as a manager sees it.
    StandInApp f(ApiFixture::kManager, {1600, 1000});
    seedDailyVenue(f.haccp());
    for (const char *root : {"/home", "/checklist", "/temperature", "/expiry", "/history", "/documents", "/merce",
                             "/cosa-cucino", "/home"}) {
        f.router().go(QString::fromLatin1(root));
        settle();
    }
    const qsizetype widgets = QApplication::allWidgets().size();
    std::vector<double> toDark;
    std::vector<double> toLight;
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
            QElapsedTimer t;
            t.start();
            spawn(f.scope().themeMode().set(mode));
            QCoreApplication::processEvents();
            const QPixmap shown = f.window.grab(); // the window painted in the new theme
            (mode == ThemeMode::Dark ? toDark : toLight).push_back(t.nsecsElapsed() / 1e6);
            checksum += shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2).lightness();
            settle();
        }
    }
    std::printf("theme switch after the eight branches, %lld widgets:\n  to dark: %.2f ms\n  to light: %.2f ms\n"
                "(checksum %.0f, %d runs each way)\n",
                static_cast<long long>(widgets), median(toDark), median(toLight), checksum, repetitions);
    return 0;
}
