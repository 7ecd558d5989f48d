/*
 * Drives the configuration screen's Telegram and mail tabs end to end through a StandInApp, whose
 * scripted server, fake clock and fake URL opener let each test decide the answers, the passing of
 * time and whether links open. The Avvisi helper owns one app per test: it signs in, opens
 * /config, switches tabs and finds widgets by object name. Telegram tests script the GET answer
 * with telegramIs before or after the panel loads, click its buttons, advance the clock in
 * kPeriodoMs steps and count GET requests to follow the polling. Mail tests sign in as
 * administrator, type into the fields and check the PUT body, the snack and the status label.
 */
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/config/config_screen.h"
#include "features/config/panels/telegram_panel.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/interruttore.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Indexes on the configTabs bar that open passes to setCurrentIndex.
constexpr int kTelegramTab = 6;
constexpr int kPostaTab = 7;

// The configuration screen of venue "Alfa" on one of its tabs.
struct Avvisi {
    // Each test builds its own Avvisi, so scripts, timers and stored rows never carry over from
    // one test to the next.
    StandInApp app;
    // Defaults to the manager account; mail tab tests pass kAdmin.
    explicit Avvisi(const QString &email = ApiFixture::kManager) : app(email)
    {
        // Only the administrator selects environment 1 before anything loads;
        // postaStoredBadSenderIsNotReady stores its row under that same environment_id.
        if (email == ApiFixture::kAdmin)
            await(app.scope().authController().selectEnvironment(1));
        settle();
    }
    // Waits for the tab bar before switching, because it is looked up as a visible widget and is
    // not there until the route has been built.
    void open(int tab)
    {
        app.router().go(QStringLiteral("/config"));
        QVERIFY(waitFor([this] { return app.visible<QTabBar>(QStringLiteral("configTabs")) != nullptr; }));
        app.visible<QTabBar>(QStringLiteral("configTabs"))->setCurrentIndex(tab);
        settle();
    }
    // Returns the panel only after telegramScheda is visible, so its first load has run; callers
    // that need the pointer check it with QVERIFY.
    TelegramPanel *telegram()
    {
        open(kTelegramTab);
        waitFor([this] { return app.visible(QStringLiteral("telegramScheda")) != nullptr; });
        settle();
        return app.visible<TelegramPanel>(QStringLiteral("TelegramPanel"));
    }
    // Fails with the button's name when it is not visible, instead of clicking through a null
    // pointer.
    void click(const QString &name)
    {
        auto *b = app.visible<QAbstractButton>(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // A missing label gives an empty string, so comparisons against expected text fail instead of
    // dereferencing null.
    QString text(const QString &name) const
    {
        auto *label = app.visible<QLabel>(name);
        return label ? label->text() : QString();
    }
    // If no snack appears, the empty text is returned and the caller's comparison fails.
    QString waitSnack()
    {
        waitFor([this] { return !app.snack().isEmpty(); });
        return app.snack();
    }
    // Polling tests compare this count of GET requests to /admin/env-telegram before and after
    // clock ticks.
    qsizetype gets() { return app.requests(QStringLiteral("GET"), QStringLiteral("/admin/env-telegram")); }
    // The backend's answer from now on.
    void telegramIs(const QString &chatId, const QString &privato = QStringLiteral("https://t.me/bot?start=x"),
                    const QString &bot = QStringLiteral("bot"))
    {
        // Earlier scripts are dropped so that only the latest answer is served. An empty chatId is
        // sent as JSON null, which the panel shows as not linked.
        app.server().clearScripts();
        devserver::DevServer::Scripted s;
        s.body = QJsonObject{{QStringLiteral("telegram_chat_id"), chatId.isEmpty() ? QJsonValue() : QJsonValue(chatId)},
                             {QStringLiteral("bot"), bot},
                             {QStringLiteral("link_privato"), privato},
                             {QStringLiteral("link_gruppo"), QStringLiteral("https://t.me/bot?startgroup=x")}};
        app.server().script(QStringLiteral("GET"), QStringLiteral("/admin/env-telegram"), s);
    }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class TstConfigAvvisi : public QObject {
    Q_OBJECT

private slots:
    // The wait reloads every 3 s and ends, without a word, on the tick that takes it above 60;
    // same or empty chat ids never end it.
    void telegramWaitTicks()
    {
        Avvisi a;
        a.telegramIs({});
        TelegramPanel *panel = a.telegram();
        QVERIFY(panel);
        // The click opens the private link through the URL opener and starts the wait, which shows
        // as inAttesa and the telegramProgresso indicator.
        a.click(QStringLiteral("telegramRiceviliTu"));
        QVERIFY(waitFor([panel] { return panel->inAttesa(); }));
        QCOMPARE(a.app.api.platform().urlOpener().last(), QUrl(QStringLiteral("https://t.me/bot?start=x")));
        QVERIFY(a.app.visible(QStringLiteral("telegramProgresso")));
        // Worked count: starting from start GETs, tick i must bring the total to start + i. The
        // loop therefore checks exactly one request per tick up to tick 60, with the wait still
        // running after each.
        const qsizetype start = a.gets();
        for (int i = 1; i <= 60; ++i) {
            a.app.api.clock().advance(TelegramPanel::kPeriodoMs);
            QVERIFY2(waitFor([&] { return a.gets() == start + i; }), qPrintable(QString::number(i)));
            QVERIFY(panel->inAttesa());
        }
        // The 61st tick ends the wait without a request: the total stays at start + 60, the
        // progress indicator goes away and the hint naming @bot returns.
        a.app.api.clock().advance(TelegramPanel::kPeriodoMs);
        settle();
        QVERIFY(!panel->inAttesa());
        QCOMPARE(a.gets(), start + 60);
        QVERIFY(!a.app.visible(QStringLiteral("telegramProgresso")));
        QVERIFY(a.text(QStringLiteral("telegramSuggerimento")).startsWith(QStringLiteral("Si apre Telegram con @bot")));
    }

    void telegramLinkedByTickOrReturn_data()
    {
        // Two rows reach the same linked state through different triggers: a clock tick, or the
        // application becoming active again.
        QTest::addColumn<bool>("tornaAttiva");
        QTest::newRow("tick") << false;
        QTest::newRow("application active") << true;
    }
    void telegramLinkedByTickOrReturn()
    {
        QFETCH(bool, tornaAttiva);
        Avvisi a;
        a.telegramIs({});
        TelegramPanel *panel = a.telegram();
        a.click(QStringLiteral("telegramRiceviliGruppo"));
        QVERIFY(waitFor([panel] { return panel->inAttesa(); }));
        QCOMPARE(a.app.api.platform().urlOpener().last(), QUrl(QStringLiteral("https://t.me/bot?startgroup=x")));
        // From here the backend answers with chat id 777, so whichever reload comes next finds the
        // chat linked.
        a.telegramIs(QStringLiteral("777"));
        // Emitting the signal on qGuiApp acts as the user returning to the application; no clock
        // time passes on this row.
        if (tornaAttiva)
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        else
            a.app.api.clock().advance(TelegramPanel::kPeriodoMs);
        QCOMPARE(a.waitSnack(), QStringLiteral("Telegram collegato"));
        QVERIFY(!panel->inAttesa());
        // The answer carries no chat_nome, so the name label shows the chat id text, and the
        // manual chat id field is no longer visible.
        QCOMPARE(a.text(QStringLiteral("telegramChatNome")), QStringLiteral("Chat ID 777"));
        QCOMPARE(a.app.visible<QLineEdit>(QStringLiteral("telegramChatId")), nullptr); // section closed
    }

    // Only https and tg links leave the application.
    void telegramLinkSchemes_data()
    {
        // Columns: the served link, whether the URL opener receives it, and the expected snack
        // (empty when none is expected).
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("snack");
        const QString refused = QStringLiteral("Non riuscito: collegamento non valido");
        QTest::newRow("https") << QStringLiteral("https://t.me/x") << true << QString();
        QTest::newRow("tg") << QStringLiteral("tg://resolve?domain=x") << true << QString();
        // file, UNC, javascript and plain http links all get the same refusal text; an empty link
        // gives no snack and opens nothing.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false << refused;
        QTest::newRow("unc") << QStringLiteral("\\\\server\\share") << false << refused;
        QTest::newRow("javascript") << QStringLiteral("javascript:x") << false << refused;
        QTest::newRow("http") << QStringLiteral("http://x") << false << refused;
        QTest::newRow("empty") << QString() << false << QString();
    }
    void telegramLinkSchemes()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QFETCH(QString, snack);
        Avvisi a;
        // The link under test is served as the private link, which is the one telegramRiceviliTu
        // opens.
        a.telegramIs({}, link);
        TelegramPanel *panel = a.telegram();
        const qsizetype before = a.gets();
        a.click(QStringLiteral("telegramRiceviliTu"));
        // Every click, whatever the link, causes exactly one GET; waiting for before + 1 makes
        // sure that answer is handled before the checks run.
        QVERIFY(waitFor([&] { return a.gets() == before + 1; }));
        if (opened)
            QVERIFY(waitFor([&] { return panel->inAttesa(); }));
        settle();
        if (!snack.isEmpty())
            QCOMPARE(a.waitSnack(), snack);
        else
            QCOMPARE(a.app.snack(), QString());
        // An accepted link is opened exactly once and a refused one never; the wait runs only when
        // the link was opened.
        QCOMPARE(a.app.api.platform().urlOpener().opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(a.app.api.platform().urlOpener().last(), QUrl(link));
        QCOMPARE(panel->inAttesa(), opened);
    }

    // A link that does not open says so, and no wait starts.
    void telegramLinkNotOpened_data()
    {
        // The outcome is carried as int and cast back to FakeUrlOpener::Outcome, since a QTest
        // column needs a type the meta-type system knows.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("snack");
        QTest::newRow("nothing opened") << int(FakeUrlOpener::Outcome::NotOpened)
                                        << QStringLiteral("Non riuscito: Telegram non si apre su questo dispositivo");
        QTest::newRow("system error") << int(FakeUrlOpener::Outcome::Fails) << QStringLiteral("Non riuscito: Nessun browser configurato");
    }
    void telegramLinkNotOpened()
    {
        QFETCH(int, outcome);
        QFETCH(QString, snack);
        Avvisi a;
        a.telegramIs({});
        TelegramPanel *panel = a.telegram();
        // The failure is set only after the panel has loaded, so only the open attempt made by the
        // click is affected.
        a.app.api.platform().urlOpener().outcome = FakeUrlOpener::Outcome(outcome);
        a.click(QStringLiteral("telegramRiceviliTu"));
        QCOMPARE(a.waitSnack(), snack);
        QVERIFY(a.app.snackIsError());
        QVERIFY(!panel->inAttesa());
        QVERIFY(!a.app.visible(QStringLiteral("telegramProgresso")));
        // Two full periods pass with no new GET, which shows that no poll timer started after the
        // failed open.
        const qsizetype gets = a.gets();
        a.app.api.clock().advance(TelegramPanel::kPeriodoMs * 2);
        settle();
        QCOMPARE(a.gets(), gets);
    }

    // Pressing again restarts the wait: only the new timer polls.
    void telegramRestartedWaitPollsOnce()
    {
        Avvisi a;
        a.telegramIs({});
        TelegramPanel *panel = a.telegram();
        // Timers already running are counted first, so the check measures only the one the wait
        // adds.
        const int timers = a.app.api.clock().activeTimers();
        a.click(QStringLiteral("telegramRiceviliTu"));
        QVERIFY(waitFor([panel] { return panel->inAttesa(); }));
        QCOMPARE(a.app.api.clock().activeTimers(), timers + 1);
        const qsizetype before = a.gets();
        // A second press during the wait opens a second link while the count stays at timers + 1,
        // so the old poll timer is replaced rather than joined by another.
        a.click(QStringLiteral("telegramRiceviliGruppo"));
        QVERIFY(waitFor([&] { return a.app.api.platform().urlOpener().opened.size() == 2; }));
        QCOMPARE(a.app.api.clock().activeTimers(), timers + 1);
        settle();
        // Worked count: the second click's own load makes before + 1. One tick then makes before +
        // 2, and settling adds nothing more; two live timers would have given before + 3.
        QCOMPARE(a.gets(), before + 1);
        a.app.api.clock().advance(TelegramPanel::kPeriodoMs);
        QVERIFY(waitFor([&] { return a.gets() == before + 2; }));
        settle();
        QCOMPARE(a.gets(), before + 2);
    }

    // Chat and bot names are the backend's text: shown as written, never as markup.
    void telegramNamesArePlainText()
    {
        Avvisi a;
        // The chat name carries markup and an image tag; the label must show these as literal
        // characters.
        const QString gruppo = QStringLiteral("<h1>Cucina</h1><img src=\"file:///tmp/x.png\">");
        devserver::DevServer::Scripted s;
        s.body = QJsonObject{{QStringLiteral("telegram_chat_id"), QStringLiteral("-100")},
                             {QStringLiteral("chat_nome"), gruppo},
                             {QStringLiteral("bot"), QStringLiteral("<b>bot</b>")}};
        a.app.server().script(QStringLiteral("GET"), QStringLiteral("/admin/env-telegram"), s);
        a.telegram();
        auto *nome = a.app.visible<QLabel>(QStringLiteral("telegramChatNome"));
        QVERIFY(nome);
        QCOMPARE(nome->text(), gruppo);
        QCOMPARE(nome->textFormat(), Qt::PlainText);
        // Every label in the panel is checked, not only the name. Any format except RichText
        // passes.
        for (QLabel *label : a.app.visible(QStringLiteral("TelegramPanel"))->findChildren<QLabel *>())
            QVERIFY2(label->textFormat() != Qt::RichText, qPrintable(label->objectName()));
        // Unlinked, the hint names the bot as written.
        a.telegramIs({}, QStringLiteral("https://t.me/bot?start=x"), QStringLiteral("<b>bot</b>"));
        auto *panel = a.app.visible<TelegramPanel>(QStringLiteral("TelegramPanel"));
        // carica is run through spawn, and the hint is then polled until it holds the bot name
        // with its tags intact.
        spawn(panel->carica());
        QVERIFY(waitFor([&] { return a.text(QStringLiteral("telegramSuggerimento")).contains(QStringLiteral("@<b>bot</b>")); }));
        QCOMPARE(a.app.visible<QLabel>(QStringLiteral("telegramSuggerimento"))->textFormat(), Qt::PlainText);
    }

    // Without a bot only its line shows, and the chat id can still be typed.
    void telegramNoBotManualId()
    {
        Avvisi a;
        // With an empty private link and no bot name, only telegramNoBot shows: neither the link
        // button nor the linked box.
        a.telegramIs({}, {}, {});
        a.telegram();
        QVERIFY(a.app.visible(QStringLiteral("telegramNoBot")));
        QVERIFY(!a.app.visible(QStringLiteral("telegramRiceviliTu")));
        QVERIFY(!a.app.visible(QStringLiteral("telegramCollegato")));
        a.click(QStringLiteral("telegramManualeApri"));
        // The blanks around the id are trimmed, so " 123 " goes out as "123" in a single PUT.
        a.app.visible<QLineEdit>(QStringLiteral("telegramChatId"))->setText(QStringLiteral(" 123 "));
        a.click(QStringLiteral("telegramSalva"));
        QCOMPARE(a.waitSnack(), QStringLiteral("Chat ID salvato"));
        const auto puts = a.app.server().received(QStringLiteral("PUT"), QStringLiteral("/admin/env-telegram"));
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.last().jsonObject().value(QStringLiteral("telegram_chat_id")).toString(), QStringLiteral("123"));
    }

    // Linked on the stand-in: a test message, then the unlink with its dialog.
    void telegramTestAndUnlink()
    {
        Avvisi a;
        // The chat id is set through app.haccp() before the panel opens, so the panel loads
        // already linked with no scripted answer.
        await(a.app.haccp().setTelegramChatId(QStringLiteral("4242")));
        a.telegram();
        QCOMPARE(a.text(QStringLiteral("telegramChatNome")), QStringLiteral("Chat 4242"));
        a.click(QStringLiteral("telegramProva"));
        QCOMPARE(a.waitSnack(), QStringLiteral("Messaggio di prova inviato"));
        // Unlinking asks for confirmation first. After confirmaOk, the last PUT body carries an
        // empty telegram_chat_id, and the link button comes back.
        a.click(QStringLiteral("telegramScollega"));
        QVERIFY(waitFor([&] { return a.app.visible(QStringLiteral("confermaOk")) != nullptr; }));
        a.click(QStringLiteral("confermaOk"));
        QVERIFY(waitFor([&] { return a.app.snack() == QStringLiteral("Telegram scollegato"); }));
        QVERIFY(a.app.visible(QStringLiteral("telegramRiceviliTu")));
        QCOMPARE(a.app.server().received(QStringLiteral("PUT"), QStringLiteral("/admin/env-telegram")).last().jsonObject(),
                 (QJsonObject{{QStringLiteral("telegram_chat_id"), QString()}}));
    }

    // The buttons are drawn as what they are: a filled one on the accent colour, an outlined one
    // with its border, a text button without either.
    void buttonsLook()
    {
        // inside samples the middle column four pixels down and edge samples the top row. A
        // missing button returns two differing colours without grabbing anything.
        const auto look = [](QAbstractButton *b) {
            if (!b)
                return std::pair{QColor(), QColor(Qt::red)};
            const QImage img = b->grab().toImage();
            const QColor inside = img.pixelColor(img.width() / 2, 4);
            const QColor edge = img.pixelColor(img.width() / 2, 0);
            return std::pair{inside, edge};
        };
        {
        // The braces end each fixture before the next one is built.
        Avvisi a;
        a.telegram();
        // The filled button's inside must equal the card's accent colour. The outlined one must
        // differ from the accent and have a top edge unlike its inside.
        const QColor accent = accentOf(a.app.visible(QStringLiteral("telegramScheda")));
        const auto [tuInside, tuEdge] = look(a.app.visible<QAbstractButton>(QStringLiteral("telegramRiceviliTu")));
        QCOMPARE(tuInside, accent);
        const auto [gruppoInside, gruppoEdge] = look(a.app.visible<QAbstractButton>(QStringLiteral("telegramRiceviliGruppo")));
        QVERIFY(gruppoInside != accent);
        QVERIFY2(gruppoEdge != gruppoInside, "no outline");
        }
        {
        Avvisi linked;
        await(linked.app.haccp().setTelegramChatId(QStringLiteral("4242")));
        linked.telegram();
        const auto [provaInside, provaEdge] = look(linked.app.visible<QAbstractButton>(QStringLiteral("telegramProva")));
        QVERIFY2(provaEdge != provaInside, "no outline");
        const auto [viaInside, viaEdge] = look(linked.app.visible<QAbstractButton>(QStringLiteral("telegramScollega")));
        // telegramScollega draws no border, so its top row matches its inside.
        QCOMPARE(viaEdge, viaInside);
        // The linked box: one tint behind the icon, the words and the chat name alike.
        auto *box = linked.app.visible(QStringLiteral("telegramCollegatoRiquadro"));
        QVERIFY(box);
        auto *nome = linked.app.visible(QStringLiteral("telegramChatNome"));
        const QImage img = box->grab().toImage();
        // A point two pixels in from the name label's right end, mapped into the box, must match a
        // point four pixels in from the box's right edge, so the label paints no tint of its own.
        const QPoint underName = nome->mapTo(box, QPoint(nome->width() - 2, nome->height() / 2));
        const QPoint bare(box->width() - 4, box->height() / 2);
        QCOMPARE(img.pixelColor(underName), img.pixelColor(bare));
        }
        // The mail tab's test button is checked in its own administrator fixture, because only
        // kAdmin opens that tab in these tests.
        Avvisi admin(ApiFixture::kAdmin);
        admin.open(kPostaTab);
        QVERIFY(waitFor([&] { return admin.app.visible(QStringLiteral("postaStato")) != nullptr; }));
        const auto [postaInside, postaEdge] = look(admin.app.visible<QAbstractButton>(QStringLiteral("postaProva")));
        QVERIFY2(postaEdge != postaInside, "no outline");
    }

    // An empty password keeps the stored one; a typed one goes as typed; after the save the field is
    // empty and only the mask says one is stored.
    void postaPassword_data()
    {
        // Rows: an empty field, and blanks around one character that must be sent untouched.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("  x ") << true;
    }
    void postaPassword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        Avvisi a(ApiFixture::kAdmin);
        a.open(kPostaTab);
        QVERIFY(waitFor([&] { return a.app.visible(QStringLiteral("postaStato")) != nullptr; }));
        // A fresh environment starts unconfigured, with no password note and SSL on, drawn as an
        // Interruttore.
        QCOMPARE(a.text(QStringLiteral("postaStato")), QStringLiteral("Posta non configurata: manca qualcosa"));
        QVERIFY(!a.app.visible(QStringLiteral("postaPasswordNota")));
        QVERIFY(a.app.visible<QCheckBox>(QStringLiteral("postaSsl"))->isChecked());
        QVERIFY(qobject_cast<Interruttore *>(a.app.visible(QStringLiteral("postaSsl"))));
        const auto type = [&](const char *name, const QString &text) { a.app.visible<QLineEdit>(QString::fromUtf8(name))->setText(text); };
        // The host is typed with blanks and sent trimmed, unlike the password.
        type("postaServer", QStringLiteral(" smtp.locale.it "));
        type("postaPorta", QStringLiteral("465"));
        type("postaMittente", QStringLiteral("avvisi@locale.it"));
        type("postaPassword", typed);
        // The test button stays disabled until a complete setup has been saved.
        QVERIFY(!a.app.visible<QAbstractButton>(QStringLiteral("postaProva"))->isEnabled());
        a.click(QStringLiteral("postaSalva"));
        QCOMPARE(a.waitSnack(), QStringLiteral("Posta salvata. Ora prova con «Manda una prova»."));
        const QJsonObject body = a.app.server().received(QStringLiteral("PUT"), QStringLiteral("/haccp/impostazioni")).last().jsonObject();
        QCOMPARE(body.value(QStringLiteral("smtp_host")).toString(), QStringLiteral("smtp.locale.it"));
        // smtp_secure is sent as the string "true", not as a JSON boolean.
        QCOMPARE(body.value(QStringLiteral("smtp_secure")).toString(), QStringLiteral("true"));
        // smtp_pass is in the body only when something was typed, so an empty field leaves the
        // stored password unchanged.
        QCOMPARE(body.contains(QStringLiteral("smtp_pass")), sent);
        if (sent)
            QCOMPARE(body.value(QStringLiteral("smtp_pass")).toString(), typed);
        // After the save the field is cleared whatever was typed; the masked note appears only
        // when a password was sent.
        QVERIFY(a.app.visible<QLineEdit>(QStringLiteral("postaPassword"))->text().isEmpty());
        QCOMPARE(a.app.visible(QStringLiteral("postaPasswordNota")) != nullptr, sent);
        if (sent)
            QCOMPARE(a.text(QStringLiteral("postaPasswordNota")), QStringLiteral("Salvata: ••••••••. Lascia vuoto per non cambiarla."));
        QCOMPARE(a.text(QStringLiteral("postaStato")), QStringLiteral("La posta è configurata"));

        // Ready now: the test goes to the signed-in administrator.
        a.click(QStringLiteral("postaProva"));
        QVERIFY(waitFor([&] { return a.app.snack().startsWith(QStringLiteral("Mail di prova mandata a ")); }));
        QCOMPARE(a.app.snack(), QStringLiteral("Mail di prova mandata a %1: controlla la posta.").arg(ApiFixture::kAdmin));
    }

    // The mail panel's failures, each with its own words; what was typed stays.
    void postaFailures_data()
    {
        // Columns: which step fails, the field that gets the bad value, that value, and the text
        // shown.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("load") << "load" << "" << "" << "Non riesco a leggere le impostazioni: Guasto.";
        QTest::newRow("save") << "save" << "postaServer" << "smtp.locale.it" << "Non salvata: Guasto.";
        // These rows script no failure; the bad address alone must make the save fail.
        QTest::newRow("sender not an address") << "stand-in" << "postaMittente" << "abc"
                                               << "Non salvata: Mittente non valido: scrivi un indirizzo come avvisi@locale.it";
        QTest::newRow("reply-to not an address") << "stand-in" << "postaRisposte" << "abc@"
                                                 << "Non salvata: Indirizzo per le risposte non valido: scrivi un indirizzo come info@locale.it";
        QTest::newRow("test mail") << "test" << "" << "" << "Guasto.";
    }
    void postaFailures()
    {
        QFETCH(QString, what);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        Avvisi a(ApiFixture::kAdmin);
        // A single 500 answer with ok false and an error text, reused for whichever request the
        // row breaks.
        const auto guasto = answer(500, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Guasto.")}});
        const QString path = QStringLiteral("/haccp/impostazioni");
        if (what == QLatin1String("load"))
            a.app.server().script(QStringLiteral("GET"), path, guasto);
        if (what == QLatin1String("save"))
            a.app.server().script(QStringLiteral("PUT"), path, guasto);
        // For the test-mail row, the load is scripted as configured so the button can be pressed,
        // and only the send fails.
        if (what == QLatin1String("test")) {
            devserver::DevServer::Scripted ready;
            ready.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("posta"), true}, {QStringLiteral("impostazioni"), QJsonObject()}};
            a.app.server().script(QStringLiteral("GET"), path, ready);
            a.app.server().script(QStringLiteral("POST"), path + QStringLiteral("/prova-posta"), guasto);
        }
        a.open(kPostaTab);
        // Either label ends the wait, since a failed load shows postaErrore instead of the status.
        QVERIFY(waitFor([&] { return a.app.visible(QStringLiteral("postaStato")) || a.app.visible(QStringLiteral("postaErrore")); }));
        if (what == QLatin1String("load")) {
            QCOMPARE(a.text(QStringLiteral("postaErrore")), shown);
            // Even after a failed load the form stays visible.
            QVERIFY(a.app.visible(QStringLiteral("postaServer")));
            return;
        }
        if (what == QLatin1String("test")) {
            a.click(QStringLiteral("postaProva"));
            QCOMPARE(a.waitSnack(), shown);
            QVERIFY(a.app.snackIsError());
            return;
        }
        // A valid server, port and sender are typed first; the row then overwrites one of them or
        // fills the reply-to field.
        const auto type = [&](const QString &name, const QString &text) { a.app.visible<QLineEdit>(name)->setText(text); };
        type(QStringLiteral("postaServer"), QStringLiteral("smtp.locale.it"));
        type(QStringLiteral("postaPorta"), QStringLiteral("465"));
        type(QStringLiteral("postaMittente"), QStringLiteral("avvisi@locale.it"));
        type(field, value);
        a.click(QStringLiteral("postaSalva"));
        QCOMPARE(a.waitSnack(), shown);
        QVERIFY(a.app.snackIsError());
        // The refused value stays in its field, and the status stays unconfigured.
        QCOMPARE(a.app.visible<QLineEdit>(field)->text(), value);
        QCOMPARE(a.text(QStringLiteral("postaStato")), QStringLiteral("Posta non configurata: manca qualcosa"));
    }

    // A sender stored without an address is not a mail ready to send.
    void postaStoredBadSenderIsNotReady()
    {
        Avvisi a(ApiFixture::kAdmin);
        // The stored sender has no at sign, so even with host and port present the tab reports it
        // unconfigured and keeps the test button disabled.
        a.app.server().store().table(QStringLiteral("impostazioni_posta")).insert(
            {{QStringLiteral("environment_id"), 1},
             {QStringLiteral("smtp_host"), QStringLiteral("smtp.locale.it")},
             {QStringLiteral("smtp_port"), QStringLiteral("465")},
             {QStringLiteral("smtp_from"), QStringLiteral("abc")}});
        a.open(kPostaTab);
        QVERIFY(waitFor([&] { return a.app.visible(QStringLiteral("postaStato")) != nullptr; }));
        QCOMPARE(a.text(QStringLiteral("postaStato")), QStringLiteral("Posta non configurata: manca qualcosa"));
        QVERIFY(!a.app.visible<QAbstractButton>(QStringLiteral("postaProva"))->isEnabled());
    }

    void postaSecureAndAnswers_data()
    {
        // Rows: smtp_secure absent, "TRUE" or "si", and whether the SSL switch ends up checked.
        QTest::addColumn<QJsonValue>("secure");
        QTest::addColumn<bool>("checked");
        // An absent value defaults to checked, the upper-case TRUE counts as on, and "si" does
        // not.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("TRUE") << QJsonValue(QStringLiteral("TRUE")) << true;
        QTest::newRow("si") << QJsonValue(QStringLiteral("si")) << false;
    }
    void postaSecureAndAnswers()
    {
        QFETCH(QJsonValue, secure);
        QFETCH(bool, checked);
        Avvisi a(ApiFixture::kAdmin);
        QJsonObject values{{QStringLiteral("smtp_host"), QStringLiteral("smtp.x.it")}};
        if (!secure.isUndefined())
            values.insert(QStringLiteral("smtp_secure"), secure);
        devserver::DevServer::Scripted got;
        // The answer marks mail as configured with only the host set, which is enough for the test
        // send to be pressed.
        got.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("posta"), true}, {QStringLiteral("impostazioni"), values}};
        a.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/impostazioni"), got);
        devserver::DevServer::Scripted sent;
        sent.body = QJsonObject{{QStringLiteral("ok"), true}};
        a.app.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/impostazioni/prova-posta"), sent);
        a.open(kPostaTab);
        QVERIFY(waitFor([&] { return a.app.visible(QStringLiteral("postaStato")) != nullptr; }));
        QCOMPARE(a.app.visible<QCheckBox>(QStringLiteral("postaSsl"))->isChecked(), checked);
        QCOMPARE(a.app.visible<QLineEdit>(QStringLiteral("postaServer"))->text(), QStringLiteral("smtp.x.it"));
        a.click(QStringLiteral("postaProva"));
        // The send answer carries only ok. The expected snack has nothing between "a" and the
        // colon, unlike postaPassword, where it names kAdmin.
        QCOMPARE(a.waitSnack(), QStringLiteral("Mail di prova mandata a : controlla la posta."));
    }
};

// QTEST_MAIN builds main to run every private slot. The .moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(TstConfigAvvisi)
#include "tst_config_avvisi.moc"
