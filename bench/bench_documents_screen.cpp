// From a list answer of 2,000 documents to the documents screen's first full paint of "Tutti",
// against reading the same answer's DocumentMeta records alone. Prints the medians and their ratio.
//
//   cmake -S . -B build -DHACCP_BUILD_BENCH=ON && ninja -C build bench_documents_screen
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_documents_screen [repetitions]

#include "bench_util.h"
#include "core/api/haccp_api.h"
#include "features/documents/documents_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::median;

using namespace haccp;

namespace {

// Number of documents in the generated answer, also printed with the results.
constexpr int kDocuments = 2000;

// Builds one compact JSON answer with a documents array and canManage true, cycling categories,
// MIME types and suffixes by index; it is built once and parsed again in every run.
QByteArray makeAnswer()
{
    static const QStringList categories{QStringLiteral("manuali"), QStringLiteral("schede"), QStringLiteral("certificazioni"),
                                        QStringLiteral("formazione"), QStringLiteral("altro")};
    static const QStringList types{QStringLiteral("application/pdf"), QStringLiteral("image/jpeg"), QStringLiteral("text/plain"),
                                   QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
                                   QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")};
    static const QStringList suffixes{QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("txt"), QStringLiteral("xlsx"),
                                      QStringLiteral("docx")};
    QJsonArray list;
    for (int i = 0; i < kDocuments; ++i) {
        // Days cycle 1 to 28, so every generated day exists in the month.
        const int day = 1 + i % 28;
        list.append(QJsonObject{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("environment_id"), 1},
            {QStringLiteral("category"), categories.at(i % categories.size())},
            {QStringLiteral("title"), i % 7 ? QStringLiteral("Documento numero %1 del registro di autocontrollo").arg(i + 1) : QString()},
            {QStringLiteral("description"), QJsonValue::Null},
            {QStringLiteral("original_name"), QStringLiteral("documento_%1.%2").arg(i + 1).arg(suffixes.at(i % suffixes.size()))},
            {QStringLiteral("mime_type"), types.at(i % types.size())},
            {QStringLiteral("size_bytes"), 1000 + i * 977},
            {QStringLiteral("uploader_name"), QStringLiteral("Operatore %1").arg(i % 5)},
            {QStringLiteral("created_at"), QStringLiteral("2025-02-%1T10:%2:00.000Z").arg(day, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("documents"), list}, {QStringLiteral("canManage"), true}}).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QByteArray answer = makeAnswer();

    std::vector<double> recordsOnly;
    std::vector<double> screen;
    // Sums record counts and frame widths and is printed, so the measured results are used.
    double checksum = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        // The baseline includes parsing the JSON text, as the screen's provider does too.
        const auto records = HaccpApi::records(QJsonDocument::fromJson(answer).object(), QStringLiteral("documents"), &DocumentMeta::fromJson);
        recordsOnly.push_back(double(t.nsecsElapsed()) / 1e6);
        checksum += double(records.size());

        auto *s = new DocumentsScreen;
        // The provider ignores its optional argument and returns the same parsed answer each time;
        // it is a child of the screen.
        auto *provider = new DocsProvider([&answer](std::optional<QString>) -> QCoro::Task<QJsonObject> {
            co_return QJsonDocument::fromJson(answer).object();
        }, s);
        s->resize(1280, 800);
        s->show();
        // Showing the screen and handling events before the timer restarts keeps the first show
        // out of the measurement.
        QCoreApplication::processEvents();
        t.restart();
        s->useProvider(provider);
        // Events are handled until the screen reports idle, so the provider's coroutine and the
        // screen's work on its answer fall inside the timing.
        while (!s->idle())
            QCoreApplication::processEvents();
        const QPixmap frame = s->grab(); // the first full paint
        screen.push_back(double(t.nsecsElapsed()) / 1e6);
        checksum += frame.width();
        // Deleting the screen also deletes the provider, its child, before the next run.
        delete s;
    }
    const double rec = median(recordsOnly);
    // The ratio printed is screen time over records time, both medians in milliseconds.
    const double scr = median(screen);
    std::printf("records alone: %.2f ms\nscreen to first paint: %.2f ms\nratio: %.2f\n(checksum %.0f, %d runs, %d documents)\n", rec, scr,
                scr / rec, checksum, repetitions, kDocuments);
    return 0;
}
