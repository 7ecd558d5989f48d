// Pictures of screens, sheets and dialogs for a person to look at, each on a venue of the stand-in
// backend at a fixed date. Not a test: nothing is compared.
//
//   cmake -S . -B build-bench -DHACCP_BUILD_BENCH=ON -DHACCP_BUILD_TESTS=ON && ninja -C build-bench haccp_shots
//   QT_QPA_PLATFORM=offscreen ./build-bench/bench/haccp_shots /tmp/shots [scene...]

#include "shots.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>

int main(int argc, char **argv)
{
    // The dates of the scenes are those of a kitchen in Italy, as in the tests.
    qputenv("TZ", "Europe/Rome");
    tzset();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    const std::map<QString, void (*)(const QString &)> scenes = {
        {QStringLiteral("etichette_processo"), shots::etichetteProcesso},
        {QStringLiteral("processi_in_corso"), shots::processiInCorso},
        {QStringLiteral("item_card"), shots::itemCard},
        {QStringLiteral("lots_screen"), shots::lotsScreen},
        {QStringLiteral("add_expiry_sheet"), shots::addExpirySheet},
        {QStringLiteral("lot_scanner"), shots::lotScanner},
    };
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(u'-')) {
        std::fprintf(stderr, "usage: haccp_shots <folder> [scene...]\nscenes:");
        for (const auto &s : scenes)
            std::fprintf(stderr, " %s", qPrintable(s.first));
        std::fprintf(stderr, "\n");
        return 2;
    }
    const QString dir = QDir(args.takeFirst()).absolutePath();
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    if (args.isEmpty()) {
        for (const auto &s : scenes)
            args.append(s.first);
    }
    for (const QString &name : args) {
        const auto scene = scenes.find(name);
        if (scene == scenes.end()) {
            std::fprintf(stderr, "no scene %s\n", qPrintable(name));
            return 2;
        }
        try {
            scene->second(dir);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), e.what());
            return 1;
        }
        std::printf("%s: done\n", qPrintable(name));
    }
    std::printf("pictures in %s\n", qPrintable(dir));
    return 0;
}
