#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/bottom_sheet.h"
#include "widgets/rotella_attesa.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

const QString kMarkup = QStringLiteral("<b>bar</b><br>&lt;X&gt;");

// Whether `label` draws `text` as the characters it holds.
bool mostraLetterale(const QLabel *label)
{
    if (label->textFormat() == Qt::PlainText)
        return true;
    // Markup of our own, with what came from outside escaped.
    return label->textFormat() == Qt::RichText && !label->text().contains(kMarkup);
}

bool inAttesa(const QWidget &window)
{
    const auto spinners = window.findChildren<RotellaAttesa *>();
    return std::any_of(spinners.begin(), spinners.end(), [](const RotellaAttesa *s) { return s->isVisible(); });
}

const QStringList kRotte{QStringLiteral("/home"),      QStringLiteral("/temperature"), QStringLiteral("/checklist"),
                         QStringLiteral("/olio"),      QStringLiteral("/expiry"),      QStringLiteral("/history"),
                         QStringLiteral("/merce"),     QStringLiteral("/merce/magazzino"), QStringLiteral("/fornitori"),
                         QStringLiteral("/cosa-cucino"), QStringLiteral("/documents"), QStringLiteral("/config")};

// Time limits that no other timer of the application uses: the calls in flight are the clock's
// timers with these intervals.
ApiTimeouts limitiRiconoscibili()
{
    ApiTimeouts t;
    t.connectMs = 15'007;
    t.receiveMs = 30'007;
    t.sendMs = 60'007;
    t.json.totalMs = 120'007;
    t.download.totalMs = 600'007;
    return t;
}

// Every call the client started has been answered.
bool chiamateFinite(StandInApp &app)
{
    const ApiTimeouts t = limitiRiconoscibili();
    return waitFor([&] {
        settle();
        for (int ms : {t.connectMs, t.receiveMs, t.sendMs, t.json.totalMs, t.download.totalMs}) {
            if (app.api.clock().hasActiveTimer(ms))
                return false;
        }
        return true;
    });
}

// Opens every screen (and every tab of the configuration, when the user reaches it), so that all
// of them hold something loaded for this session.
void apriTutto(StandInApp &app)
{
    app.scope().setApiTimeouts(limitiRiconoscibili());
    for (const QString &route : kRotte) {
        app.router().go(route);
        waitFor([&] {
            settle();
            return !inAttesa(app.window);
        });
    }
    if (auto *tabs = app.visible<QTabBar>(QStringLiteral("configTabs"))) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            waitFor([&] {
                settle();
                return !inAttesa(app.window);
            });
        }
    }
    QVERIFY(chiamateFinite(app));
}

// The refusals the client logged: a call the session was not allowed to make.
QStringList rifiuti(const LogCapture &log)
{
    QStringList found;
    static const QRegularExpression refused(QStringLiteral(" → 4\\d\\d"));
    for (const QString &line : log.lines()) {
        if (line.contains(refused))
            found.append(line);
    }
    return found;
}

} // namespace

class AbitudiniAppTest : public QObject {
    Q_OBJECT
private slots:
    // Names from the backend reach the screens as text: "<b>" stays "<b>", a "<br>" breaks no line.
    void everyScreenShowsMarkupInNamesAsText()
    {
        StandInApp app;
        HaccpApi &api = app.haccp();
        await(api.saveTemperaturePoint(QStringLiteral("Frigo ") + kMarkup, QStringLiteral("fridge"), 0, 4, 1,
                                       QStringLiteral("daily")));
        ChecklistItem item;
        item.description = QStringLiteral("Piano ") + kMarkup;
        item.required = true;
        await(api.saveChecklistTemplate(QStringLiteral("Pulizia ") + kMarkup, QStringLiteral("daily"), {item}, std::nullopt));
        CampiFornitore fornitore;
        fornitore.nome = QStringLiteral("Fornitore ") + kMarkup;
        await(api.creaFornitore(fornitore));
        await(api.nuovaFriggitrice(10, QStringLiteral("Friggitrice ") + kMarkup, std::nullopt, QStringLiteral("Girasole"), std::nullopt));
        HaccpApi::NewExpiryItem product;
        product.productName = QStringLiteral("Panna ") + kMarkup;
        product.expiryDate = QDate::currentDate().addDays(3);
        product.notes = QStringLiteral("Nota ") + kMarkup;
        await(api.createExpiryItem(product));

        int seen = 0;
        const QStringList routes{QStringLiteral("/home"),      QStringLiteral("/temperature"), QStringLiteral("/checklist"),
                                 QStringLiteral("/olio"),      QStringLiteral("/expiry"),      QStringLiteral("/history"),
                                 QStringLiteral("/merce"),     QStringLiteral("/merce/magazzino"), QStringLiteral("/fornitori"),
                                 QStringLiteral("/cosa-cucino"), QStringLiteral("/config")};
        for (const QString &route : routes) {
            app.router().go(route);
            QVERIFY2(waitFor([&] {
                         settle();
                         return !inAttesa(app.window);
                     }),
                     qPrintable(route));
            const auto labels = app.window.findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                if (!label->isVisible() || !label->text().contains(kMarkup))
                    continue;
                ++seen;
                QVERIFY2(mostraLetterale(label), qPrintable(route + QStringLiteral(": ") + label->objectName()));
            }
        }
        // The sweep looked at names shown in labels, not only at painted lists.
        QVERIFY(seen > 0);
    }

    // Sign-out and an expired session close what was open over the window, typed text or not: no
    // form stays on top of the login screen.
    void theEndOfTheSessionClosesOpenSheets_data()
    {
        QTest::addColumn<bool>("scaduta");
        QTest::newRow("sign-out") << false;
        QTest::newRow("expired token") << true;
    }
    void theEndOfTheSessionClosesOpenSheets()
    {
        QFETCH(bool, scaduta);
        StandInApp app;
        app.router().go(QStringLiteral("/home"));
        settle();
        auto *content = new QWidget;
        auto *campo = new QLineEdit(QStringLiteral("Mozzarella"), content);
        chiediPrimaDiChiudere(content, [campo] { return !campo->text().isEmpty(); });
        bool closed = false;
        spawn([](QWidget *w, QWidget *c, bool &d) -> QCoro::Task<> {
            co_await BottomSheet::open(w, c);
            d = true;
        }(app.app, content, closed));
        settle();
        QVERIFY(app.window.findChild<BottomSheet *>());
        if (scaduta) {
            app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"),
                                answer(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Sessione scaduta")}}));
            try {
                await(app.haccp().listTemperaturePoints());
            } catch (...) {
            }
        } else {
            await(app.scope().authController().logout());
        }
        QVERIFY(waitFor([&] { return closed; }));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("loginEmail")) != nullptr; }));
        QVERIFY(!app.visible<BottomSheet>(QStringLiteral("bottomSheet")));
    }

    // After sign-out the screens that were open ask for nothing more: no request reaches the
    // server without a token.
    void signingOut_asksNothingMore_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("manager") << ApiFixture::kManager;
        QTest::newRow("employee") << ApiFixture::kEmployee;
    }
    void signingOut_asksNothingMore()
    {
        QFETCH(QString, email);
        StandInApp app(email);
        apriTutto(app);
        app.server().clearReceived();
        LogCapture log;

        await(app.scope().authController().logout());
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("loginEmail")) != nullptr; }));
        QVERIFY(chiamateFinite(app));

        QStringList senzaToken;
        for (const auto &request : app.server().received()) {
            // The login screen's look for a new version is public.
            if (request.header("Authorization").isEmpty() && !request.path.startsWith(QStringLiteral("/public/")))
                senzaToken.append(request.method + u' ' + request.path);
        }
        QVERIFY2(senzaToken.isEmpty(), qPrintable(senzaToken.join(QStringLiteral(", "))));
        QVERIFY2(rifiuti(log).isEmpty(), qPrintable(rifiuti(log).join(u'\n')));
    }

    // The next session asks only what it may read, whatever the one before had loaded: an
    // employee is refused the probes and the broker, an administrator without a venue the
    // venue's records.
    void theNextSessionAsksOnlyWhatItMayRead_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("employee after a manager") << ApiFixture::kEmployee;
        QTest::newRow("administrator after a manager") << ApiFixture::kAdmin;
    }
    void theNextSessionAsksOnlyWhatItMayRead()
    {
        QFETCH(QString, email);
        StandInApp app;
        apriTutto(app);
        await(app.scope().authController().logout());
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("loginEmail")) != nullptr; }));
        QVERIFY(chiamateFinite(app));
        app.server().clearReceived();
        LogCapture log;

        QVERIFY(await(app.scope().authController().login(email, ApiFixture::kPassword)));
        QVERIFY(waitFor([&] {
            settle();
            return !inAttesa(app.window) && !app.visible(QStringLiteral("loginEmail"));
        }));
        QVERIFY(chiamateFinite(app));

        QVERIFY2(rifiuti(log).isEmpty(), qPrintable(rifiuti(log).join(u'\n')));
        for (const auto &request : app.server().received())
            QVERIFY2(!request.path.startsWith(QStringLiteral("/mqtt/")), qPrintable(request.path));
    }

    // Entering a venue changes the environment, the session and the tick: the venue's hidden
    // areas are asked for once.
    void enteringAVenue_asksForItsAreasOnce()
    {
        StandInApp app(ApiFixture::kAdmin);
        QVERIFY(waitFor([&] {
            settle();
            return !inAttesa(app.window);
        }));
        app.scope().setApiTimeouts(limitiRiconoscibili());
        QVERIFY(chiamateFinite(app));
        app.server().clearReceived();

        await(app.scope().authController().selectEnvironment(1));
        QVERIFY(waitFor([&] { return app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/moduli")) > 0; }));
        QVERIFY(waitFor([&] {
            settle();
            return !inAttesa(app.window);
        }));
        QVERIFY(chiamateFinite(app));
        QCOMPARE(app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/moduli")), 1);
    }
};

QTEST_MAIN(AbitudiniAppTest)
#include "tst_abitudini_app.moc"
