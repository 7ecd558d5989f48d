#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "posta.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

using namespace haccp;
using test::ApiFixture;
using test::await;

namespace {

// The status a request was answered with: 200, or the failure's.
int statusOf(QCoro::Task<ApiResponse> task)
{
    // An answer that arrives gives its own status; an ApiError gives the failure's status. Any
    // other exception type propagates and fails the test.
    try {
        return await(std::move(task)).status;
    } catch (const ApiError &e) {
        return e.status();
    }
}

// Turns any failure into the message the app would show and success into "ok", so one QCOMPARE
// covers both outcomes.
QString sentenceOf(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return ApiClient::errMessage(std::current_exception());
    }
    return QStringLiteral("ok");
}

// Returns the newest mail to the address, or an empty object when none was sent, which lets a test
// prove that no mail went out.
QJsonObject lastMail(ApiFixture &f, const QString &to)
{
    const auto mails = devserver::posta::perIndirizzo(f.server().store(), to);
    return mails.isEmpty() ? QJsonObject() : mails.last();
}

// Status and body text of a page fetched outside the app client.
struct Page {
    int status = 0;
    QString text;
};

// A null form means GET; any non-null form, even an empty literal, is POSTed as URL-encoded
// fields. The function waits until the reply finishes, then copies status and text before it
// releases the reply.
Page browse(const QString &url, const QByteArray &form = {})
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    QNetworkReply *reply = nullptr;
    if (form.isNull()) {
        reply = nam.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = nam.post(request, form);
    }
    test::waitFor([reply] { return reply->isFinished(); });
    Page page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QString::fromUtf8(reply->readAll())};
    reply->deleteLater();
    return page;
}

} // namespace

class StandInAccountRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Manager-only routes refuse other roles with 403; platform routes refuse managers.
    void rolesAndRights_data()
    {
        // One row per user, method and path, with the status expected back. An empty user means
        // signed out.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        const QString manager = ApiFixture::kManager;
        const QString employee = ApiFixture::kEmployee;
        // Each manager-only route tried by the employee must answer 403.
        for (const auto &[method, path] : {std::pair{"GET", "/admin/env-users"}, std::pair{"POST", "/admin/users/invita"},
                                           std::pair{"GET", "/admin/env-telegram"}, std::pair{"PUT", "/haccp/giorni-chiusura"},
                                           std::pair{"GET", "/haccp/impostazioni"}, std::pair{"POST", "/haccp/impostazioni/prova-posta"},
                                           std::pair{"GET", "/mqtt/config"}, std::pair{"GET", "/mqtt/sensors"},
                                           std::pair{"POST", "/mqtt/reconnect"}})
            QTest::addRow("employee: %s %s", method, path) << employee << method << path << 403;
        // Platform routes must answer 403 to a manager as well.
        for (const auto &[method, path] : {std::pair{"GET", "/admin/environments"}, std::pair{"POST", "/admin/environments"},
                                           std::pair{"GET", "/admin/users"}, std::pair{"PUT", "/admin/users/11"}})
            QTest::addRow("manager: %s %s", method, path) << manager << method << path << 403;
        QTest::newRow("employee reads the closing days") << employee << "GET" << "/haccp/giorni-chiusura" << 200;
        QTest::newRow("signed out") << QString() << "GET" << "/admin/env-users" << 401;
        QTest::newRow("signed out: onboarding") << QString() << "POST" << "/auth/onboarding-done" << 401;
    }
    void rolesAndRights()
    {
        QFETCH(QString, who);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // The fixture is signed in as the row's user; an empty name leaves it signed out, hence
        // the 401 rows.
        ApiFixture f(who);
        ApiClient &client = *f.scope().apiClient();
        // The same body is sent to every POST and PUT row; GET rows send none.
        const QJsonObject body{{QStringLiteral("email"), QStringLiteral("x@prova.it")}, {QStringLiteral("name"), QStringLiteral("X")},
                               {QStringLiteral("role"), QStringLiteral("dipendente")}, {QStringLiteral("giorni"), QJsonArray{1}}};
        // Any method other than GET or POST falls through to PUT, the only other method in the
        // table.
        int got = 0;
        if (method == QLatin1String("GET"))
            got = statusOf(client.getJson(path));
        else if (method == QLatin1String("POST"))
            got = statusOf(client.postJson(path, body));
        else
            got = statusOf(client.putJson(path, body));
        QCOMPARE(got, status);
    }

    // The reset code: six digits, fifteen minutes, five guesses, replaced by a new one, spent once.
    void resetCode()
    {
        // The clock is shared and fixed at 10:00, so the fifteen-minute expiry below can be
        // reached by advancing it.
        ApiFixture f;
        test::shareClock(f);
        test::setNow(f, QDate(2025, 3, 5), QTime(10, 0));
        HaccpApi &api = *f.scope().haccpApi();
        const QString who = ApiFixture::kManager;
        // A session token issued before the reset; after the new password is set it must no longer
        // resolve to a user.
        const QString oldToken = f.server().store().issueToken(f.userId(who));
        const auto askCode = [&] {
            await(api.chiediCodicePassword(who));
            return lastMail(f, who).value(QStringLiteral("code")).toString();
        };
        const QString refused = QStringLiteral("Codice non valido o scaduto: chiedine uno nuovo.");

        // The code must be exactly six digits, and the same code must appear in the mail's text.
        QString code = askCode();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code).hasMatch());
        QVERIFY(lastMail(f, who).value(QStringLiteral("text")).toString().contains(code));
        // Past a quarter of an hour it is gone.
        f.clock().advance(15 * 60 * 1000 + 1);
        // 15 minutes plus 1 ms is just past the window, so even the right code is refused.
        QCOMPARE(sentenceOf(api.rifaiPassword(code, who, QStringLiteral("password-nuova"))), refused);

        // A new code replaces the one before.
        const QString first = askCode();
        const QString second = askCode();
        // Two random six-digit codes can coincide; when they do, this check is skipped rather than
        // made to fail.
        if (first != second)
            QCOMPARE(sentenceOf(api.rifaiPassword(first, who, QStringLiteral("password-nuova"))), refused);
        // Five wrong guesses spend it.
        code = askCode();
        // Picks a guess that is sure to differ from the real code.
        const QString wrong = code == QLatin1String("999999") ? QStringLiteral("999998") : QStringLiteral("999999");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sentenceOf(api.rifaiPassword(wrong, who, QStringLiteral("password-nuova"))), refused);
        // After five wrong guesses, the right code is refused too.
        QCOMPARE(sentenceOf(api.rifaiPassword(code, who, QStringLiteral("password-nuova"))), refused);

        code = askCode();
        // A seven-character password is refused for its length, but the code is not spent: the
        // next call with the same code succeeds. A third use after that success is refused.
        QCOMPARE(sentenceOf(api.rifaiPassword(code, who, QStringLiteral("1234567"))), QStringLiteral("La password deve avere almeno otto caratteri."));
        QCOMPARE(sentenceOf(api.rifaiPassword(code, who, QStringLiteral("password-nuova"))), QStringLiteral("ok"));
        QCOMPARE(sentenceOf(api.rifaiPassword(code, who, QStringLiteral("password-altra"))), refused);
        QVERIFY(f.server().store().checkPassword(f.userId(who), QStringLiteral("password-nuova")));
        // Sessions opened with the old password end.
        QVERIFY(!f.server().store().userForToken(oldToken));
        // No account, no mail, same answer.
        await(api.chiediCodicePassword(QStringLiteral("nessuno@prova.it")));
        // An unknown address gets the same quiet answer as a known one and no mail. A malformed
        // address is refused outright.
        QVERIFY(lastMail(f, QStringLiteral("nessuno@prova.it")).isEmpty());
        QCOMPARE(sentenceOf(api.chiediCodicePassword(QStringLiteral("non-un-indirizzo"))), QStringLiteral("Indirizzo email non valido."));
    }

    // Without the venue's mail the invitation answers with a link that works once, for a week.
    void invitationLink()
    {
        // The venue has no mail settings yet, so the invitation answers with the link instead of
        // mailing it.
        ApiFixture f(ApiFixture::kManager);
        test::shareClock(f);
        HaccpApi &api = *f.scope().haccpApi();
        const auto invito = await(api.invitaPersona(QStringLiteral("ospite@prova.it"), QStringLiteral("Ospite")));
        QVERIFY(!invito.mail);
        QVERIFY(invito.link && invito.link->startsWith(f.server().baseUrl() + QStringLiteral("/invito/")));
        // The store also records a mail to the invitee that carries the same link that came back.
        QCOMPARE(lastMail(f, QStringLiteral("ospite@prova.it")).value(QStringLiteral("link")).toString(), *invito.link);
        // invitaPersona returns a value, so it is wrapped in a Task<> coroutine to fit sentenceOf.
        // A second invitation to the same address is refused.
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.invitaPersona(QStringLiteral("ospite@prova.it"), QStringLiteral("Ospite")); }()),
                 QStringLiteral("Esiste già un account con questa email."));

        // The link opens the password form without any sign-in.
        const Page form = browse(*invito.link);
        QCOMPARE(form.status, 200);
        QVERIFY(form.text.contains(QStringLiteral("Scegli la tua password")));
        // Each POST checks length first, then that the two fields match. Form decoding turns "+"
        // into a blank and "%21" into "!", so the stored password is "Ospite 2025!".
        QVERIFY(browse(*invito.link, "password=corta&ripeti=corta").text.contains(QStringLiteral("almeno 8 caratteri")));
        QVERIFY(browse(*invito.link, "password=Ospite-2025&ripeti=Ospite-2026").text.contains(QStringLiteral("non sono uguali")));
        QCOMPARE(browse(*invito.link, "password=Ospite+2025%21&ripeti=Ospite+2025%21").status, 200);
        const auto *guest = f.server().store().userByEmail(QStringLiteral("ospite@prova.it"));
        QVERIFY(f.server().store().checkPassword(guest->id, QStringLiteral("Ospite 2025!")));
        // The new account lands in venue 1.
        QCOMPARE(guest->environmentId, std::optional<qint64>(1));
        // Once the password is set, the link answers 404.
        QCOMPARE(browse(*invito.link).status, 404);

        // With the venue's mail the link goes by mail only; it expires after seven days.
        HaccpApi::PostaFields posta;
        posta.smtpHost = QStringLiteral("smtp.prova.it");
        posta.smtpPort = QStringLiteral("587");
        posta.smtpFrom = QStringLiteral("cucina@prova.it");
        await(api.salvaPosta(posta));
        // The third argument sets the role, which the store then holds as "manager".
        const auto mailed = await(api.invitaPersona(QStringLiteral("secondo@prova.it"), QStringLiteral("Secondo"), QStringLiteral("manager")));
        QVERIFY(mailed.mail);
        QVERIFY(!mailed.link);
        const QString link = lastMail(f, QStringLiteral("secondo@prova.it")).value(QStringLiteral("link")).toString();
        QCOMPARE(f.server().store().userByEmail(QStringLiteral("secondo@prova.it"))->role, QStringLiteral("manager"));
        // Seven days plus one second after sending, the unused link answers 404.
        f.clock().advance(qint64(7) * 24 * 3600 * 1000 + 1000);
        QCOMPARE(browse(link).status, 404);
    }

    // Access data mailed by the administrator make a provisional password, changed at first access.
    void provisionalPassword()
    {
        // Signed in as the platform administrator, who creates users directly.
        ApiFixture f(ApiFixture::kAdmin);
        HaccpApi &api = *f.scope().haccpApi();
        HaccpApi::UserFields fields;
        fields.email = QStringLiteral("nuovo@prova.it");
        fields.password = QStringLiteral("Prov-2025-x");
        fields.environmentId = 1;
        fields.mandaCredenziali = true;
        QVERIFY(await(api.creaUtente(fields)).utente.deveCambiarePassword);
        QVERIFY(!lastMail(f, fields.email).isEmpty());
        // The mail is sent, but its text never carries the password itself.
        QVERIFY(!lastMail(f, fields.email).value(QStringLiteral("text")).toString().contains(fields.password));
        // Repeating the same address fails as a duplicate before any other check.
        fields.email = QStringLiteral("nuovo@prova.it");
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.creaUtente(fields); }()), QStringLiteral("Esiste già un account con questa email."));
        // A new address with no password is refused with its own message.
        fields.email = QStringLiteral("senza@prova.it");
        fields.password.clear();
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.creaUtente(fields); }()), QStringLiteral("Serve una password per il nuovo utente."));

        // The new user changes it: the mail password must be right, the flag goes.
        f.storeSignedIn(QStringLiteral("nuovo@prova.it"));
        QCOMPARE(sentenceOf(api.cambiaPassword(QStringLiteral("sbagliata"), QStringLiteral("Mia-Password-1"))),
                 QStringLiteral("La password attuale non è corretta."));
        // The wording here ("8 caratteri") differs from the reset flow's ("otto caratteri"); both
        // are compared exactly.
        QCOMPARE(sentenceOf(api.cambiaPassword(QStringLiteral("Prov-2025-x"), QStringLiteral("corta"))),
                 QStringLiteral("La password deve avere almeno 8 caratteri."));
        QCOMPARE(sentenceOf(api.cambiaPassword(QStringLiteral("Prov-2025-x"), QStringLiteral("Mia-Password-1"))), QStringLiteral("ok"));
        QVERIFY(!f.server().store().userByEmail(QStringLiteral("nuovo@prova.it"))->deveCambiarePassword);
    }

    // Venue settings that the stand-in refuses.
    void venueSettingRules()
    {
        // Each refusal is checked through the sentence the app would show.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        // Days are numbered 1 to 7; closing all seven is refused.
        const QList<int> everyDay{1, 2, 3, 4, 5, 6, 7};
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.salvaGiorniChiusura(everyDay); }()),
                 QStringLiteral("Il locale non può essere chiuso tutti i giorni."));
        // 0 is outside 1 to 7, so the list is refused as invalid.
        const QList<int> noDay{0};
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.salvaGiorniChiusura(noDay); }()), QStringLiteral("Giorni non validi."));
        // A channel name starting with '@' is refused as a chat id. The Telegram test is refused
        // while no chat is linked.
        QCOMPARE(sentenceOf(api.setTelegramChatId(QStringLiteral("@canale"))), QStringLiteral("Chat id non valido."));
        QCOMPARE(sentenceOf(api.sendTelegramTest()), QStringLiteral("Nessuna chat collegata: collega prima il bot."));
        // A mail test is refused until server, port and sender are all set.
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.provaPosta(); }()),
                 QStringLiteral("La mail non è configurata: completa server, porta e mittente."));
        // A probe must feed a point of the venue.
        HaccpApi::SensorFields sensor;
        sensor.zigbeeDeviceName = QStringLiteral("sonda");
        sensor.temperaturePointId = 99;
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.saveSensor(sensor); }()), QStringLiteral("Punto di temperatura non trovato."));
        // Staff of another venue is out of reach; one's own account cannot be switched off.
        HaccpApi::EnvUserFields self;
        self.email = ApiFixture::kManager;
        self.isActive = false;
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.updateEnvUser(12, self); }()), QStringLiteral("Utente non trovato."));
        QCOMPARE(sentenceOf([&]() -> QCoro::Task<> { co_await api.updateEnvUser(10, self); }()), QStringLiteral("Non puoi disattivare il tuo account."));
        // A switched-off employee can no longer sign in.
        HaccpApi::EnvUserFields off;
        off.email = ApiFixture::kEmployee;
        off.isActive = false;
        QVERIFY(!await(api.updateEnvUser(11, off)).isActive);
        QVERIFY(!f.server().store().userByEmail(ApiFixture::kEmployee)->isActive);
    }
};

// QTEST_MAIN creates the application object the test needs and runs every private slot in order.
QTEST_MAIN(StandInAccountRulesTest)
#include "tst_standin_account_rules.moc"
