// Renders and encodes a 50 x 30 mm NIIMBOT label (title, QR code, four lines) many times and prints
// the median, with rendering and encoding also timed apart. Goal: under 5 ms for both together.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_niimbot_label
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_niimbot_label [repetitions]

#include "bench_util.h"
#include "features/printer/niimbot/niimbot_label.h"
#include "features/printer/niimbot/niimbot_protocol.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const NiimbotLabelContent content{
        QStringLiteral("Ragù di manzo"),
        {QStringLiteral("Lotto: L250305-01"), QStringLiteral("Scad: 08/03/2025"), QStringLiteral("Prod: 05/03/2025"),
         QStringLiteral("Note: abbattuto a +3 °C, porzionato in vaschette da 500 g")},
        QStringLiteral("https://app.haccp.it/q/L-7F3A9C21B04E")};

    // The first run loads the font and warms the caches; it is not counted.
    (void)NiimbotImageEncoder::encode(NiimbotLabelRenderer::render(content, NiimbotLabelSize::mm50x30), 1, 3, 1);

    std::vector<double> total, render, encode;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        const auto dots = NiimbotLabelRenderer::render(content, NiimbotLabelSize::mm50x30);
        const qint64 rendered = timer.nsecsElapsed();
        const auto packets = NiimbotImageEncoder::encode(dots, 1, 3, 1);
        const qint64 done = timer.nsecsElapsed();
        if (packets.size() != 246)
            return 1;
        render.push_back(double(rendered) / 1e6);
        encode.push_back(double(done - rendered) / 1e6);
        total.push_back(double(done) / 1e6);
    }
    std::printf("runs %d: median render %.3f ms, encode %.3f ms, render + encode %.3f ms (goal < 5 ms)\n", runs,
                median(render), median(encode), median(total));
    return 0;
}
