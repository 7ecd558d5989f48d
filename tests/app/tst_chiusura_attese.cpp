#include "app.h"
#include "core/api/api_error.h"
#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "features/expiry/item_card_delegate.h"
#include "features/expiry/item_card_model.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/magazzino_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/split_sheet.h"
#include "features/scanner/lot_detail_screen.h"
#include "features/scanner/scan_lot_screen.h"
#include "features/temperature/giro_frigo_screen.h"
#include "haccp_application.h"
#include "main.h"
#include "support/aperti.h"
#include "support/daily_venue.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdio>

using namespace haccp;
using namespace haccp::test;

namespace {

// The stand-in backend of a venue with a fridge and a freezer due at 09:00 and one product with
// its quantity, the manager signed in on this device.
DailyVenue preparaLocale(ApiFixture &api)
{
    shareClock(api);
    setNow(api, QDate(2025, 3, 5), QTime(10, 0));
    const DailyVenue venue = seedDailyVenue(*api.scope().haccpApi());
    api.server().store().table(QStringLiteral("expiry_items")).insert(QJsonDocument::fromJson(R"({"id": 1,
        "environment_id": 1, "product_name": "Latte", "product_type": "finito", "batch_code": "LT-1",
        "expiry_date": "2025-03-08", "status": "active", "created_at": "2025-03-04T09:00:00+01:00",
        "qr_token": "tokLatte", "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "l"})").object());
    return venue;
}

// The program as the host starts it: appMain in a window of its own, over the device's store.
struct Programma {
    ApiFixture &api;
    QWidget window;
    Bootstrap *boot = nullptr;

    explicit Programma(ApiFixture &backend) : api(backend)
    {
        window.setGeometry(10, 10, 1280, 800);
        appMain(&window, api.platform().platform(), {});
        window.show();
        boot = window.findChild<Bootstrap *>();
    }

    [[nodiscard]] HaccpApp *app() const { return boot ? boot->app() : nullptr; }

    template<typename T = QWidget>
    T *visible(const QString &name) const
    {
        for (T *w : window.findChildren<T *>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }

    template<typename T = QWidget>
    T *attendi(const QString &name) const
    {
        T *found = nullptr;
        waitFor([&] { return (found = visible<T>(name)) != nullptr; });
        return found;
    }

    // Home, with the day's tasks listed.
    bool aperto() const
    {
        return waitFor([this] { return app() && visible(QStringLiteral("rigaAttivita")) != nullptr; });
    }

    void vai(const QString &location) { app()->router().go(location); }

    // Closes the window as the window manager does on Alt+F4, from inside the event loop, and
    // returns the loop's code once the application quits, as the host's main() does.
    int chiudi()
    {
        QTimer::singleShot(0, &window, [this] {
            window.windowHandle()->close();
            // A window that stays open (a question asked) would keep the loop running.
            if (window.isVisible())
                QCoreApplication::exit(1);
        });
        return QApplication::exec();
    }
};

// The product's code typed into the scanner of the bar, as a reader types it.
bool cerca(Programma &p)
{
    auto *scan = p.attendi<QToolButton>(QStringLiteral("scaffoldScanLotto"));
    if (!scan)
        return false;
    QTest::mouseClick(scan, Qt::LeftButton);
    auto *campo = p.attendi<QLineEdit>(QStringLiteral("scanCodice"));
    if (!campo)
        return false;
    QTest::keyClicks(campo, QStringLiteral("tokLatte"));
    QTest::keyClick(campo, Qt::Key_Return);
    return true;
}

enum class Apertura { GiroDallaHome, GiroDalleTemperature, Divisione, Usa, GiornoScadenze, DettaglioDalloScanner };

// Opens it the way a person does, up to the sheet or page that waits for its answer.
bool apri(Programma &p, Apertura apertura)
{
    switch (apertura) {
    case Apertura::GiroDallaHome: {
        QWidget *riga = nullptr;
        for (QWidget *r : p.window.findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
            riga = r->isVisible() && r->property("titolo").toString() == QLatin1String("Congelatore") ? r : riga;
        if (!riga)
            return false;
        QTest::mouseClick(riga, Qt::LeftButton);
        return p.attendi<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen")) != nullptr;
    }
    case Apertura::GiroDalleTemperature: {
        p.vai(QStringLiteral("/temperature"));
        auto *giro = p.attendi<QPushButton>(QStringLiteral("temperatureGiro"));
        if (!giro)
            return false;
        QTest::mouseClick(giro, Qt::LeftButton);
        return p.attendi<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen")) != nullptr;
    }
    case Apertura::Divisione: {
        // What "Dividi in parti" of a product's menu opens: its lots, asking for the parts at once.
        const QList<ExpiryItem> items = await(p.api.scope().haccpApi()->listExpiryItems(QStringLiteral("active")));
        if (items.size() != 1)
            return false;
        apriLotti(p.app(), items.first(), true);
        return apertoUltimo<SplitSheet>(p.window) != nullptr;
    }
    case Apertura::Usa: {
        p.vai(QStringLiteral("/merce/magazzino"));
        MagazzinoScreen *screen = nullptr;
        if (!waitFor([&] {
                screen = p.visible<MagazzinoScreen>(QStringLiteral("MagazzinoScreen"));
                return screen && screen->lista().hasData() && screen->model()->rigaDi(1) >= 0;
            }))
            return false;
        const int row = screen->model()->rigaDi(1);
        screen->view()->scrollTo(screen->model()->index(row, 0));
        settle();
        const QRect usa = screen->delegate()->rettangolo(row, AzioneScheda::Usa);
        if (usa.isEmpty())
            return false;
        QTest::mouseClick(screen->view()->viewport(), Qt::LeftButton, {}, usa.center());
        return apertoUltimo<UsaSheet>(p.window) != nullptr;
    }
    case Apertura::GiornoScadenze: {
        p.vai(QStringLiteral("/expiry"));
        // The day the product expires, touched and left as it opens.
        QWidget *giorno = p.attendi(QStringLiteral("expiryGiorno_8"));
        if (!giorno)
            return false;
        QTest::mouseClick(giorno, Qt::LeftButton);
        return p.attendi<QListView>(QStringLiteral("giornoLista")) != nullptr;
    }
    case Apertura::DettaglioDalloScanner:
        return cerca(p) && p.attendi<LotDetailScreen>(QStringLiteral("LotDetailScreen")) != nullptr;
    }
    return false;
}

// One run of the program: it opens the thing, its window is closed, and the process ends, as the
// host's does: the window goes after the event loop, and no event runs after it. (In one process
// the next run's events would end a wait left hanging, and LeakSanitizer, which looks only at
// the exit, would never see it.) The backend, a server apart in real life, stays up to the end
// and is never destroyed: its own end runs events too.
int unaChiusura(Apertura apertura)
{
    static ApiFixture *const backend = new ApiFixture(ApiFixture::kManager);
    preparaLocale(*backend);
    Programma p(*backend);
    if (!p.aperto() || !apri(p, apertura)) {
        std::fprintf(stderr, "non aperto\n");
        return 1;
    }
    settle();
    return p.chiudi();
}

constexpr auto kApertura = "--apertura";

enum class Scrittura { Lettura, Documento };

} // namespace

Q_DECLARE_METATYPE(Apertura)
Q_DECLARE_METATYPE(Scrittura)

class TstChiusuraAttese : public QObject {
    Q_OBJECT

private slots:
    // Alt+F4 while a sheet or a page waits for its answer: the program ends, and every wait with
    // it. A wait left hanging is a leak that LeakSanitizer reports at the exit of the run.
    void closingTheWindow_endsEveryWaitOfTheSheetOrPageOpen_data()
    {
        QTest::addColumn<Apertura>("apertura");
        QTest::newRow("fridge tour from home") << Apertura::GiroDallaHome;
        QTest::newRow("fridge tour from the temperature page") << Apertura::GiroDalleTemperature;
        QTest::newRow("split sheet") << Apertura::Divisione;
        QTest::newRow("Usa…") << Apertura::Usa;
        QTest::newRow("the expiry day's sheet") << Apertura::GiornoScadenze;
        QTest::newRow("lot detail from the scanner") << Apertura::DettaglioDalloScanner;
    }
    void closingTheWindow_endsEveryWaitOfTheSheetOrPageOpen()
    {
        QFETCH(Apertura, apertura);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kApertura), QString::number(int(apertura))});
        // A guard against a hang only.
        QVERIFY(run.waitForFinished(300'000));
        if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            // The run's own words: what LeakSanitizer found, with the frames that held on.
            const QByteArray output = run.readAll();
            std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
        }
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }

    // Answers the server still holds when the window closes (the scanner's lookup, and another
    // asked for the same code): the requests end, and their waiters go on with the failure.
    void closingTheWindow_endsTheWaitsForAnswersStillHeld()
    {
        ApiFixture backend(ApiFixture::kManager);
        preparaLocale(backend);
        Programma p(backend);
        QVERIFY(p.aperto());
        const QString lookup = QStringLiteral("/haccp/expiry-items/qr/tokLatte");
        p.api.server().script(QStringLiteral("GET"), lookup, answer(200, QJsonObject{}, 0, -1));
        QVERIFY(cerca(p));
        bool finita = false;
        std::optional<ApiErrorKind> errore;
        spawn([](std::shared_ptr<HaccpApi> api, bool &f, std::optional<ApiErrorKind> &e) -> QCoro::Task<> {
            try {
                const QJsonObject risposta = co_await api->expiryItemByQr(QStringLiteral("tokLatte"));
                Q_UNUSED(risposta);
            } catch (const ApiError &error) {
                e = error.kind();
            }
            f = true;
        }(p.boot->scope()->haccpApi(), finita, errore));
        QVERIFY(waitFor([&] { return p.api.server().received(QStringLiteral("GET"), lookup).size() == 2; }));
        QCOMPARE(p.chiudi(), 0);
        QVERIFY(finita);
        QCOMPARE(errore, std::optional<ApiErrorKind>(ApiErrorKind::Cancel));
    }
    // A write still on its way when the window is closed (a reading, a document's upload): the
    // program goes on, its window saying that it saves, and ends once the answer is in; the
    // write has landed, not been cut by the end.
    void closingTheWindow_waitsForTheWriteOnItsWay_data()
    {
        QTest::addColumn<Scrittura>("scrittura");
        QTest::newRow("a reading") << Scrittura::Lettura;
        QTest::newRow("a document's upload") << Scrittura::Documento;
    }
    void closingTheWindow_waitsForTheWriteOnItsWay()
    {
        QFETCH(Scrittura, scrittura);
        ApiFixture backend(ApiFixture::kManager);
        const DailyVenue venue = preparaLocale(backend);
        Programma p(backend);
        QVERIFY(p.aperto());
        const QString rotta = scrittura == Scrittura::Lettura ? QStringLiteral("/haccp/temperature-logs") : QStringLiteral("/documents");
        p.api.server().script(QStringLiteral("POST"), rotta, heldAnswer());
        bool finita = false;
        std::optional<ApiErrorKind> errore;
        spawn([](std::shared_ptr<HaccpApi> api, Scrittura s, qint64 fridge, bool &f, std::optional<ApiErrorKind> &e) -> QCoro::Task<> {
            try {
                if (s == Scrittura::Lettura) {
                    const TemperatureLog log = co_await api->saveTemperatureLog(fridge, 3);
                    Q_UNUSED(log);
                } else {
                    QByteArray bytes(200'000, 'x');
                    QString categoria = QStringLiteral("altro");
                    QString nome = QStringLiteral("manuale.pdf");
                    QString titolo = QStringLiteral("Manuale HACCP");
                    const QJsonObject doc = co_await api->uploadDocument(std::move(bytes), std::move(categoria), std::nullopt,
                                                                         std::move(nome), std::move(titolo));
                    Q_UNUSED(doc);
                }
            } catch (const ApiError &error) {
                e = error.kind();
            }
            f = true;
        }(p.boot->scope()->haccpApi(), scrittura, venue.fridge, finita, errore));
        QVERIFY(waitFor([&] { return p.api.server().received(QStringLiteral("POST"), rotta).size() == 1; }));

        // Closed as the window manager does, inside the event loop; then, with the window still
        // there and saying why, the server answers.
        bool attesa = false;
        QTimer::singleShot(0, &p.window, [&] {
            p.window.windowHandle()->close();
            QWidget *avviso = p.visible(QStringLiteral("avvisoSalvataggio"));
            attesa = p.window.isVisible() && avviso && avviso->geometry() == p.window.rect();
            if (!attesa) {
                QCoreApplication::exit(1);
                return;
            }
            p.api.server().releaseHeld();
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(attesa);
        QVERIFY(finita);
        QVERIFY(!errore);
        QVERIFY(!p.window.isVisible());
    }
};

int main(int argc, char *argv[])
{
    // As the host starts it.
    HaccpApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc == 3 && qstrcmp(argv[1], kApertura) == 0)
        return unaChiusura(Apertura(QByteArray(argv[2]).toInt()));
    TstChiusuraAttese test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chiusura_attese.moc"
