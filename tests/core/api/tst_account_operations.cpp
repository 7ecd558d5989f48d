/*
 * Checks the HaccpApi account and administration operations against a scripted development server.
 * The data-driven test gives each row a signed-in user, a coroutine that makes one call and
 * renders its result as text through the describe helpers, and the method, path, JSON body and
 * text it expects. After prepare seeds the store, the test inspects the last request received on
 * the row's path. answerEdges scripts unusual answers to check how the facade coerces, defaults or
 * rejects them. storedPasswordsNeverTravelBack saves new passwords, then scans two raw answers for
 * any stored password.
 */
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "posta.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <functional>

using namespace haccp;
using devserver::DevServer;
using test::answer;
using test::ApiFixture;
using test::await;
using test::objects;
using test::parsed;

namespace {

using Call = std::function<QCoro::Task<QString>(HaccpApi &)>;

// Seeded by prepare; the last test expects this value never to appear in an answer.
const QString kMqttPassword = QStringLiteral("broker-segreto-1");
// Seeded by prepare as the stored mail password; the last test checks that answers never return
// it.
const QString kSmtpPassword = QStringLiteral("posta-segreta-1");

QString yesNo(bool b)
{
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// An absent value renders as "-", so expected texts tell absent apart from empty.
QString orDash(const std::optional<QString> &s)
{
    return s ? *s : QStringLiteral("-");
}

QString orDash(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : QStringLiteral("-");
}

QString describe(const Environment &e)
{
    // The first arg fills %1 with the number, and the multi-argument arg fills %2 to %6 in order,
    // e.g. "1 Alfa alfa active citta=- piva=-".
    return QStringLiteral("%1 %2 %3 %4 citta=%5 piva=%6")
        .arg(e.id)
        .arg(e.name, e.slug, e.isActive ? QStringLiteral("active") : QStringLiteral("inactive"), orDash(e.citta),
             orDash(e.partitaIva));
}

QString describe(const User &u)
{
    // The name is quoted so an empty name shows as ''.
    return QStringLiteral("%1 %2 '%3' %4 env=%5 cambia=%6 active=%7")
        .arg(u.id)
        .arg(u.email, u.name, u.role, orDash(u.environmentId), yesNo(u.deveCambiarePassword), yesNo(u.isActive));
}

QString describe(const MqttSensor &s)
{
    // Each arg call fills the lowest markers still left, so %10 is filled last, by the log
    // interval.
    return QStringLiteral("%1 %2 '%3' p%4 %5 %6/%7/%8 mv=%9 every=%10")
        .arg(s.id)
        .arg(s.zigbeeDeviceName, s.zigbeeFriendlyName)
        .arg(s.temperaturePointId)
        .arg(s.pointName, s.temperatureField, s.humidityField, s.batteryField)
        .arg(s.voltageAlertMv)
        .arg(s.logIntervalMinutes);
}

QString describe(const MqttStatus &s)
{
    return s.state + QStringLiteral(" bridge=") + orDash(s.bridgeState);
}

QString describe(const MqttConfig &c)
{
    // The password is printed, so expected texts show that the config came back with an empty one.
    return QStringLiteral("%1 user=%2 pw='%3' topic=%4 %5")
        .arg(c.brokerUrl, c.username, c.password, c.baseTopic, c.isActive ? QStringLiteral("on") : QStringLiteral("off"));
}

// Works for any T that has a describe overload; items are joined by "; ".
template<typename T>
QString describeAll(const QList<T> &list)
{
    QStringList out;
    for (const T &item : list)
        out.append(describe(item));
    return out.join(QStringLiteral("; "));
}

QString days(const QList<int> &list)
{
    QStringList out;
    for (const int d : list)
        out.append(QString::number(d));
    // Comma-joined with no spaces, e.g. {1, 7} gives "1,7".
    return out.join(u',');
}

// Alfa (1) gets a fridge point, a linked Telegram chat, closing day Monday, complete mail
// settings with a stored password, a broker with a stored password and one probe.
void prepare(ApiFixture &f)
{
    // Rows are written straight into the server's store tables, not through the API.
    auto &store = f.server().store();
    store.table(QStringLiteral("temperature_points"))
        .insert({{QStringLiteral("id"), 1}, {QStringLiteral("environment_id"), 1}, {QStringLiteral("name"), QStringLiteral("Frigo")},
                 {QStringLiteral("min_threshold"), 0}, {QStringLiteral("max_threshold"), 4}, {QStringLiteral("is_active"), true}});
    store.table(QStringLiteral("telegram"))
        .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("telegram_chat_id"), -1001234567},
                 {QStringLiteral("chat_nome"), QStringLiteral("Cucina")}});
    // Day 1 is stored as a JSON array; the giorniChiusura row expects "1".
    store.table(QStringLiteral("giorni_chiusura")).insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("giorni"), QJsonArray{1}}});
    store.table(QStringLiteral("impostazioni_posta"))
        .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("smtp_host"), QStringLiteral("smtp.prova.it")},
                 {QStringLiteral("smtp_port"), QStringLiteral("587")}, {QStringLiteral("smtp_secure"), QStringLiteral("false")},
                 {QStringLiteral("smtp_user"), QStringLiteral("cucina")}, {QStringLiteral("smtp_pass"), kSmtpPassword},
                 {QStringLiteral("smtp_from"), QStringLiteral("cucina@prova.it")}});
    // The password is stored here, so later answers can report that a password is set.
    store.table(QStringLiteral("mqtt_config"))
        .insert({{QStringLiteral("environment_id"), 1}, {QStringLiteral("broker_url"), QStringLiteral("mqtt://10.0.0.5:1883")},
                 {QStringLiteral("username"), QStringLiteral("haccp")}, {QStringLiteral("password"), kMqttPassword},
                 {QStringLiteral("base_topic"), QStringLiteral("zigbee2mqtt")}, {QStringLiteral("is_active"), true}});
    store.table(QStringLiteral("mqtt_sensors"))
        .insert({{QStringLiteral("id"), 1}, {QStringLiteral("environment_id"), 1}, {QStringLiteral("zigbee_device_name"), QStringLiteral("sonda_cella")},
                 {QStringLiteral("zigbee_friendly_name"), QStringLiteral("Cella")}, {QStringLiteral("temperature_point_id"), 1},
                 {QStringLiteral("temperature_field"), QStringLiteral("temperature")}, {QStringLiteral("humidity_field"), QStringLiteral("humidity")},
                 {QStringLiteral("battery_field"), QStringLiteral("battery")}, {QStringLiteral("voltage_alert_mv"), 2700},
                 {QStringLiteral("log_interval_minutes"), 30}});
    // Empties the server's request log, so the row checks see only requests made after seeding.
    f.server().clearReceived();
}

// The padded name and city and the blank pec let the create row check that values are trimmed and
// blanks left out.
HaccpApi::EnvironmentFields environmentFields()
{
    HaccpApi::EnvironmentFields fields;
    fields.name = QStringLiteral("  Gamma  ");
    fields.citta = QStringLiteral(" Parma ");
    fields.partitaIva = QStringLiteral("01234567890");
    fields.pec = QStringLiteral("   ");
    return fields;
}

} // namespace

// Registers the std::function type so it can be a QTest column and be read with QFETCH.
Q_DECLARE_METATYPE(Call)

class AccountOperationsTest : public QObject {
    Q_OBJECT
private slots:
    // What each operation sends, checked on the stand-in's side, and what it reads back.
    void requestsAndAnswers_data()
    {
        // An empty who means a call made without signing in; the Authorization header is then not
        // checked.
        QTest::addColumn<QString>("who");
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body"); // empty: no body
        // The result the row's coroutine renders, compared as text.
        QTest::addColumn<QString>("readBack");
        const QString manager = ApiFixture::kManager;
        const QString admin = ApiFixture::kAdmin;
        const QString employee = ApiFixture::kEmployee;

        // ---- own account ----
        QTest::newRow("cambiaPassword")
            << employee << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // The body shows the new password sent with its spaces, untrimmed.
                   co_await api.cambiaPassword(ApiFixture::kPassword, QStringLiteral(" nuova-password "));
                   co_return QStringLiteral("ok");
               })
            << "POST" << "/auth/change-password"
            << QByteArray("{\"current_password\":\"segreta-di-prova\",\"new_password\":\" nuova-password \"}") << "ok";
        QTest::newRow("onboardingFatto")
            << employee << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.onboardingFatto();
                   co_return QStringLiteral("ok");
               })
            << "POST" << "/auth/onboarding-done" << QByteArray() << "ok";
        QTest::newRow("chiediCodicePassword")
            << QString() << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.chiediCodicePassword(QStringLiteral("titolare@prova.it"));
                   co_return QStringLiteral("ok");
               })
            << "POST" << "/auth/password-reset/request" << QByteArray("{\"email\":\"titolare@prova.it\"}") << "ok";
        // The expected request and answer equal the known-address row's.
        QTest::newRow("chiediCodicePassword, unknown address: same answer")
            << QString() << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.chiediCodicePassword(QStringLiteral("nessuno@prova.it"));
                   co_return QStringLiteral("ok");
               })
            << "POST" << "/auth/password-reset/request" << QByteArray("{\"email\":\"nessuno@prova.it\"}") << "ok";
        QTest::newRow("rifaiPassword, wrong code")
            << QString() << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // The failure message is returned as the result, so the expected text is the
                   // message itself.
                   try {
                       co_await api.rifaiPassword(QStringLiteral("123456"), QStringLiteral("titolare@prova.it"), QStringLiteral("password-nuova"));
                   } catch (...) {
                       co_return ApiClient::errMessage(std::current_exception());
                   }
                   co_return QStringLiteral("accepted");
               })
            << "POST" << "/auth/password-reset/confirm"
            << QByteArray("{\"email\":\"titolare@prova.it\",\"code\":\"123456\",\"newPassword\":\"password-nuova\"}")
            << "Codice non valido o scaduto: chiedine uno nuovo.";

        // ---- environments ----
        QTest::newRow("listEnvironments")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listEnvironments()); })
            << "GET" << "/admin/environments" << QByteArray() << "1 Alfa alfa active citta=- piva=-; 2 Beta beta active citta=- piva=-";
        // The body holds the trimmed name and city, with no pec key; the answer's id 3 and slug
        // come from the server.
        QTest::newRow("createEnvironment: trimmed, empty ones left out")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describe(co_await api.createEnvironment(environmentFields()));
               })
            << "POST" << "/admin/environments" << QByteArray("{\"name\":\"Gamma\",\"citta\":\"Parma\",\"partita_iva\":\"01234567890\"}")
            << "3 Gamma gamma active citta=Parma piva=01234567890";
        // Only the fields that are set go in the body; the VAT number stays absent in the answer.
        QTest::newRow("updateEnvironment")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::EnvironmentFields fields;
                   fields.name = QStringLiteral("Alfa Due");
                   fields.citta = QStringLiteral("Modena");
                   co_return describe(co_await api.updateEnvironment(1, fields));
               })
            << "PUT" << "/admin/environments/1" << QByteArray("{\"name\":\"Alfa Due\",\"citta\":\"Modena\"}")
            << "1 Alfa Due alfa active citta=Modena piva=-";

        // ---- users ----
        QTest::newRow("listUsers")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listUsers()); })
            << "GET" << "/admin/users" << QByteArray()
            << "10 titolare@prova.it 'Titolare' manager env=1 cambia=no active=yes; "
               "11 dipendente@prova.it 'Dipendente' dipendente env=1 cambia=no active=yes; "
               "12 admin@prova.it 'Admin' super_admin env=- cambia=no active=yes";
        // Name and email are trimmed but the password is not; manda_credenziali is sent, and the
        // answer shows the must-change flag and mail sent.
        QTest::newRow("creaUtente with the access mail")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::UserFields fields;
                   fields.name = QStringLiteral(" Nuovo ");
                   fields.email = QStringLiteral(" nuovo@prova.it ");
                   fields.password = QStringLiteral(" Prov-1234 ");
                   fields.role = QStringLiteral("manager");
                   fields.environmentId = 2;
                   fields.mandaCredenziali = true;
                   const auto made = co_await api.creaUtente(fields);
                   co_return describe(made.utente) + QStringLiteral(" mail=") + (made.mailPartita ? yesNo(*made.mailPartita) : QStringLiteral("-"));
               })
            << "POST" << "/admin/users"
            << QByteArray("{\"name\":\"Nuovo\",\"email\":\"nuovo@prova.it\",\"password\":\" Prov-1234 \",\"role\":\"manager\","
                          "\"environment_id\":2,\"manda_credenziali\":true}")
            << "13 nuovo@prova.it 'Nuovo' manager env=2 cambia=yes active=yes mail=yes";
        // Unset fields give name "" and role dipendente; with no credentials flag the key is
        // absent and mailPartita reads "-".
        QTest::newRow("creaUtente without mail: no mail flag")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::UserFields fields;
                   fields.email = QStringLiteral("altro@prova.it");
                   fields.password = QStringLiteral("Prov-1234");
                   fields.environmentId = 1;
                   const auto made = co_await api.creaUtente(fields);
                   co_return describe(made.utente) + QStringLiteral(" mail=") + (made.mailPartita ? yesNo(*made.mailPartita) : QStringLiteral("-"));
               })
            << "POST" << "/admin/users"
            << QByteArray("{\"name\":\"\",\"email\":\"altro@prova.it\",\"password\":\"Prov-1234\",\"role\":\"dipendente\",\"environment_id\":1}")
            << "13 altro@prova.it '' dipendente env=1 cambia=no active=yes mail=-";
        // No typed password means no password key in the body.
        QTest::newRow("updateUser: no password typed, none sent")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::UserFields fields;
                   fields.name = QStringLiteral("Dipendente Due");
                   fields.email = QStringLiteral("dipendente@prova.it");
                   fields.environmentId = 2;
                   co_return describe(co_await api.updateUser(11, fields));
               })
            << "PUT" << "/admin/users/11"
            << QByteArray("{\"name\":\"Dipendente Due\",\"email\":\"dipendente@prova.it\",\"role\":\"dipendente\",\"environment_id\":2}")
            << "11 dipendente@prova.it 'Dipendente Due' dipendente env=2 cambia=no active=yes";
        QTest::newRow("invitaPersona, no mail set up: a link")
            << admin << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto invito = co_await api.invitaPersona(QStringLiteral("ospite@prova.it"), QStringLiteral("Ospite"));
                   co_return QStringLiteral("mail=%1 link=%2").arg(yesNo(invito.mail), invito.link ? invito.link->section(u'/', 3, 3) : QStringLiteral("-"));
               })
            << "POST" << "/admin/users/invita" << QByteArray("{\"email\":\"ospite@prova.it\",\"name\":\"Ospite\",\"role\":\"dipendente\"}")
            << "mail=no link=invito";
        // The manager's environment 1 has mail settings seeded by prepare, so the answer reports
        // mail sent and no link.
        QTest::newRow("invitaPersona, mail set up: no link")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto invito = co_await api.invitaPersona(QStringLiteral("ospite@prova.it"), QStringLiteral("Ospite"), QStringLiteral("manager"));
                   co_return QStringLiteral("mail=%1 link=%2").arg(yesNo(invito.mail), orDash(invito.link));
               })
            << "POST" << "/admin/users/invita" << QByteArray("{\"email\":\"ospite@prova.it\",\"name\":\"Ospite\",\"role\":\"manager\"}")
            << "mail=yes link=-";

        // ---- users of the venue ----
        QTest::newRow("listEnvUsers")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listEnvUsers()); })
            << "GET" << "/admin/env-users" << QByteArray()
            << "10 titolare@prova.it 'Titolare' manager env=1 cambia=no active=yes; 11 dipendente@prova.it 'Dipendente' dipendente env=1 cambia=no active=yes";
        // Name and email are trimmed, and is_active is not sent on creation; the new user takes
        // the manager's environment 1.
        QTest::newRow("createEnvUser")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::EnvUserFields fields;
                   fields.name = QStringLiteral(" Luca ");
                   fields.email = QStringLiteral(" luca@prova.it ");
                   fields.password = QStringLiteral("Cucina-2025");
                   fields.isActive = true;
                   co_return describe(co_await api.createEnvUser(fields));
               })
            << "POST" << "/admin/env-users" << QByteArray("{\"name\":\"Luca\",\"email\":\"luca@prova.it\",\"password\":\"Cucina-2025\"}")
            << "13 luca@prova.it 'Luca' dipendente env=1 cambia=no active=yes";
        // is_active is sent even when false, and the answer shows the user inactive.
        QTest::newRow("updateEnvUser: is_active always, password only when typed")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::EnvUserFields fields;
                   fields.name = QStringLiteral("Dipendente");
                   fields.email = QStringLiteral("dipendente@prova.it");
                   fields.isActive = false;
                   co_return describe(co_await api.updateEnvUser(11, fields));
               })
            << "PUT" << "/admin/env-users/11" << QByteArray("{\"name\":\"Dipendente\",\"email\":\"dipendente@prova.it\",\"is_active\":false}")
            << "11 dipendente@prova.it 'Dipendente' dipendente env=1 cambia=no active=no";

        // ---- Telegram ----
        QTest::newRow("getTelegramConfig: a numeric chat id as its text")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const TelegramConfig c = co_await api.getTelegramConfig();
                   co_return QStringList{c.telegramChatId, c.chatNome, c.bot, c.linkPrivato, c.linkGruppo}.join(u' ');
               })
            << "GET" << "/admin/env-telegram" << QByteArray()
            << "-1001234567 Cucina HaccpProvaBot https://t.me/HaccpProvaBot?start=locale1 https://t.me/HaccpProvaBot?startgroup=locale1";
        QTest::newRow("setTelegramChatId")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.setTelegramChatId(QStringLiteral("987654"));
                   // Reads the config again after the PUT to return the chat id now stored.
                   co_return (co_await api.getTelegramConfig()).telegramChatId;
               })
            << "PUT" << "/admin/env-telegram" << QByteArray("{\"telegram_chat_id\":\"987654\"}") << "987654";
        // Sending an empty chat id clears both the chat id and the chat name.
        QTest::newRow("setTelegramChatId, empty unlinks")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.setTelegramChatId(QString());
                   const TelegramConfig c = co_await api.getTelegramConfig();
                   co_return QStringLiteral("'%1' '%2'").arg(c.telegramChatId, c.chatNome);
               })
            << "PUT" << "/admin/env-telegram" << QByteArray("{\"telegram_chat_id\":\"\"}") << "'' ''";
        QTest::newRow("sendTelegramTest")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.sendTelegramTest();
                   co_return QStringLiteral("ok");
               })
            << "POST" << "/admin/env-telegram/test" << QByteArray() << "ok";

        // ---- closing days ----
        QTest::newRow("giorniChiusura")
            << employee << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return days(co_await api.giorniChiusura()); })
            << "GET" << "/haccp/giorni-chiusura" << QByteArray() << "1";
        // The days go out as chosen, duplicates included; the answer holds the stored days, sorted
        // and without duplicates.
        QTest::newRow("salvaGiorniChiusura: the days now stored")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<int> chosen{7, 1, 7};
                   co_return days(co_await api.salvaGiorniChiusura(chosen));
               })
            << "PUT" << "/haccp/giorni-chiusura" << QByteArray("{\"giorni\":[7,1,7]}") << "1,7";

        // ---- mail settings ----
        QTest::newRow("impostazioniPosta: a hint, never the password")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto posta = co_await api.impostazioniPosta();
                   QStringList values;
                   for (auto it = posta.valori.begin(); it != posta.valori.end(); ++it)
                       values.append(it.key() + u'=' + it.value());
                   co_return QStringLiteral("pronta=%1 %2").arg(yesNo(posta.pronta), values.join(u' '));
               })
            << "GET" << "/haccp/impostazioni" << QByteArray()
            << "pronta=yes smtp_from=cucina@prova.it smtp_host=smtp.prova.it smtp_pass=•••••••• smtp_port=587 smtp_secure=false smtp_user=cucina";
        // The host is trimmed and the blank reply-to goes as ""; an unset smtpSecure goes as the
        // text "true"; no typed password means no smtp_pass key.
        QTest::newRow("salvaPosta without a typed password: no smtp_pass")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::PostaFields fields;
                   fields.smtpHost = QStringLiteral(" smtp.altro.it ");
                   fields.smtpPort = QStringLiteral("465");
                   fields.smtpUser = QStringLiteral("u");
                   fields.smtpFrom = QStringLiteral("a@altro.it");
                   fields.smtpReplyTo = QStringLiteral(" ");
                   co_await api.salvaPosta(fields);
                   co_return QStringLiteral("ok");
               })
            << "PUT" << "/haccp/impostazioni"
            << QByteArray("{\"smtp_host\":\"smtp.altro.it\",\"smtp_port\":\"465\",\"smtp_secure\":\"true\",\"smtp_user\":\"u\","
                          "\"smtp_from\":\"a@altro.it\",\"smtp_reply_to\":\"\"}")
            << "ok";
        // The password goes as typed, spaces included; unset user and from go as empty texts.
        QTest::newRow("salvaPosta with a typed password: as typed")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::PostaFields fields;
                   fields.smtpHost = QStringLiteral("h");
                   fields.smtpPort = QStringLiteral("25");
                   fields.smtpSecure = false;
                   fields.smtpPass = QStringLiteral(" nuova ");
                   co_await api.salvaPosta(fields);
                   co_return QStringLiteral("ok");
               })
            << "PUT" << "/haccp/impostazioni"
            << QByteArray("{\"smtp_host\":\"h\",\"smtp_port\":\"25\",\"smtp_secure\":\"false\",\"smtp_user\":\"\",\"smtp_pass\":\" nuova \","
                          "\"smtp_from\":\"\",\"smtp_reply_to\":\"\"}")
            << "ok";
        QTest::newRow("provaPosta")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return co_await api.provaPosta(); })
            << "POST" << "/haccp/impostazioni/prova-posta" << QByteArray() << "titolare@prova.it";

        // ---- MQTT ----
        QTest::newRow("getMqttConfig: whether a password is stored, never the password")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto got = co_await api.getMqttConfig();
                   co_return describe(*got.config) + QStringLiteral(" set=") + yesNo(got.passwordImpostata) + u' ' + describe(got.status);
               })
            << "GET" << "/mqtt/config" << QByteArray() << "mqtt://10.0.0.5:1883 user=haccp pw='' topic=zigbee2mqtt on set=yes connected bridge=online";
        // An empty password goes as "", and a later read still reports one stored; an unset topic
        // and active flag go as zigbee2mqtt and true.
        QTest::newRow("saveMqttConfig: an empty password keeps the stored one")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   MqttConfig config;
                   config.brokerUrl = QStringLiteral("mqtt://10.0.0.9:1883");
                   config.username = QStringLiteral("cucina");
                   const MqttConfig saved = co_await api.saveMqttConfig(config);
                   co_return describe(saved) + QStringLiteral(" set=") + yesNo((co_await api.getMqttConfig()).passwordImpostata);
               })
            << "POST" << "/mqtt/config"
            << QByteArray("{\"broker_url\":\"mqtt://10.0.0.9:1883\",\"username\":\"cucina\",\"password\":\"\",\"base_topic\":\"zigbee2mqtt\","
                          "\"is_active\":true}")
            << "mqtt://10.0.0.9:1883 user=cucina pw='' topic=zigbee2mqtt on set=yes";
        QTest::newRow("listSensors")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listSensors()); })
            << "GET" << "/mqtt/sensors" << QByteArray() << "1 sonda_cella 'Cella' p1 Frigo temperature/humidity/battery mv=2700 every=30";
        // "2,6" is not a whole number, so voltage_alert_mv is left out and the answer shows 2700;
        // empty field names and the interval take defaults.
        QTest::newRow("saveSensor, new: defaults for the empty fields")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SensorFields fields;
                   fields.zigbeeDeviceName = QStringLiteral(" sonda_congelatore ");
                   fields.zigbeeFriendlyName = QStringLiteral("Congelatore");
                   fields.temperaturePointId = 1;
                   fields.voltageAlertMv = QStringLiteral("2,6");
                   co_return describe(co_await api.saveSensor(fields));
               })
            << "POST" << "/mqtt/sensors"
            << QByteArray("{\"zigbee_device_name\":\"sonda_congelatore\",\"zigbee_friendly_name\":\"Congelatore\",\"temperature_point_id\":1,"
                          "\"temperature_field\":\"temperature\",\"humidity_field\":\"humidity\",\"battery_field\":\"battery\","
                          "\"voltage_field\":\"voltage\",\"log_interval_minutes\":30}")
            << "2 sonda_congelatore 'Congelatore' p1 Frigo temperature/humidity/battery mv=2700 every=30";
        // " 2600 " is sent as the number 2600 and "15" as 15; the unset friendly name goes as "".
        QTest::newRow("saveSensor, existing")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::SensorFields fields;
                   fields.zigbeeDeviceName = QStringLiteral("sonda_cella");
                   fields.temperaturePointId = 1;
                   fields.temperatureField = QStringLiteral("temp");
                   fields.voltageAlertMv = QStringLiteral(" 2600 ");
                   fields.logIntervalMinutes = QStringLiteral("15");
                   co_return describe(co_await api.saveSensor(fields, 1));
               })
            << "PUT" << "/mqtt/sensors/1"
            << QByteArray("{\"zigbee_device_name\":\"sonda_cella\",\"zigbee_friendly_name\":\"\",\"temperature_point_id\":1,"
                          "\"temperature_field\":\"temp\",\"humidity_field\":\"humidity\",\"battery_field\":\"battery\","
                          "\"voltage_field\":\"voltage\",\"voltage_alert_mv\":2600,\"log_interval_minutes\":15}")
            << "1 sonda_cella '' p1 Frigo temp/humidity/battery mv=2600 every=15";
        QTest::newRow("deleteSensor")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.deleteSensor(1);
                   // Counts the sensors listed after the delete; the one seeded sensor gone gives
                   // "0".
                   co_return QString::number((co_await api.listSensors()).size());
               })
            << "DELETE" << "/mqtt/sensors/1" << QByteArray() << "0";
        QTest::newRow("listZigbeeDevices")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   QStringList names;
                   for (const ZigbeeDevice &d : co_await api.listZigbeeDevices())
                       names.append(QStringLiteral("%1 %2 %3").arg(d.friendlyName, d.model, d.vendor));
                   co_return names.join(QStringLiteral("; "));
               })
            << "GET" << "/mqtt/devices" << QByteArray() << "sonda_cella SNZB-02 SONOFF; sonda_congelatore WSDCGQ11LM Aqara";
        // The status reads as its state and bridge state, as describe(MqttStatus) renders it.
        QTest::newRow("reconnectMqtt")
            << manager << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describe(co_await api.reconnectMqtt()); })
            << "POST" << "/mqtt/reconnect" << QByteArray() << "connected bridge=online";
    }
    void requestsAndAnswers()
    {
        QFETCH(QString, who);
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, readBack);

        // The fixture signs in as who before the call is made.
        ApiFixture f(who);
        prepare(f);
        if (QString(QTest::currentDataTag()).contains(QLatin1String("no mail set up")))
            await(f.storage().setSelectedEnvironmentId(2));
        HaccpApi &api = *f.scope().haccpApi();

        QCOMPARE(await(call(api)), readBack);

        // Rows may read back with a further request: the operation's own is the last on its path.
        const QList<devserver::Request> matching = f.server().received(method, path);
        QVERIFY2(!matching.isEmpty(), qPrintable(method + u' ' + path));
        const devserver::Request sent = matching.last();
        // Every operation here carries its data in the body or path, never in a query string.
        QVERIFY(sent.query.isEmpty());
        if (!who.isEmpty())
            QCOMPARE(sent.header("Authorization"), QByteArray("Bearer " + f.storage().token().value_or(QString()).toUtf8()));
        test::verifyJsonBody(sent, body);
    }

    // Answer shapes the facade reads itself.
    void answerEdges()
    {
        // Each check below scripts its own answer, so the request bodies sent do not matter.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        auto &server = f.server();
        const QJsonObject user{{QStringLiteral("id"), 5}, {QStringLiteral("email"), QStringLiteral("a@b.it")}};

        // "mail_partita" kept only when it is a boolean.
        server.script(QStringLiteral("POST"), QStringLiteral("/admin/users"),
                      answer(200, QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("mail_partita"), false}}));
        // A boolean false is kept as false, not as absent.
        QCOMPARE(await(api.creaUtente({})).mailPartita, std::optional<bool>(false));
        server.script(QStringLiteral("POST"), QStringLiteral("/admin/users"),
                      answer(200, QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("mail_partita"), 1}}));
        // A number is not a boolean, so the flag reads as absent.
        QCOMPARE(await(api.creaUtente({})).mailPartita, std::nullopt);
        // A record operation whose answer lacks its record fails even though the server stored it.
        server.script(QStringLiteral("POST"), QStringLiteral("/admin/users"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        // No "user" object in the answer gives a ParseError for the create.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.creaUtente({})));
        server.script(QStringLiteral("PUT"), QStringLiteral("/admin/environments/1"), answer(200, QJsonObject{}));
        // An empty object for an environment update also fails to parse.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.updateEnvironment(1, {})));

        // An invitation without a link; "mail" true only when it says so.
        server.script(QStringLiteral("POST"), QStringLiteral("/admin/users/invita"), answer(200, QJsonObject{{QStringLiteral("mail"), QStringLiteral("true")}}));
        const auto invito = await(api.invitaPersona(QStringLiteral("x@y.it"), QStringLiteral("X")));
        // The text "true" is not a boolean, so mail reads false; an absent link reads as absent.
        QVERIFY(!invito.mail);
        QVERIFY(!invito.link);

        // A test mail answered without "a"; no body at all for Telegram.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/impostazioni/prova-posta"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        // No "a" field gives an empty address, not a failure.
        QCOMPARE(await(api.provaPosta()), QString());
        // An answer with no body and one with null fields both give a default-built
        // TelegramConfig.
        server.script(QStringLiteral("GET"), QStringLiteral("/admin/env-telegram"), answer(200));
        QCOMPARE(await(api.getTelegramConfig()), TelegramConfig{});
        server.script(QStringLiteral("GET"), QStringLiteral("/admin/env-telegram"),
                      answer(200, QJsonObject{{QStringLiteral("telegram_chat_id"), QJsonValue::Null}, {QStringLiteral("bot"), QJsonValue::Null}}));
        QCOMPARE(await(api.getTelegramConfig()), TelegramConfig{});

        // A port sent as a number reads as its text; a null value as an empty text; no "posta": not ready.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/impostazioni"),
                      answer(200, QJsonObject{{QStringLiteral("impostazioni"),
                                               QJsonObject{{QStringLiteral("smtp_port"), 587}, {QStringLiteral("smtp_user"), QJsonValue::Null}}}}));
        const auto posta = await(api.impostazioniPosta());
        QVERIFY(!posta.pronta);
        // A port sent as the number 587 reads as the text "587".
        QCOMPARE(posta.valori.value(QStringLiteral("smtp_port")), QStringLiteral("587"));
        // A null value is present with empty text, so the "missing" default is not used.
        QCOMPARE(posta.valori.value(QStringLiteral("smtp_user"), QStringLiteral("missing")), QString());

        // No configuration: absent, no password, a status from an empty object.
        server.script(QStringLiteral("GET"), QStringLiteral("/mqtt/config"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        const auto mqtt = await(api.getMqttConfig());
        // With no config in the answer the config is absent, no password is reported and the
        // status is default-built.
        QVERIFY(!mqtt.config);
        QVERIFY(!mqtt.passwordImpostata);
        QCOMPARE(mqtt.status, MqttStatus{});
        server.script(QStringLiteral("POST"), QStringLiteral("/mqtt/reconnect"), answer(200, QJsonObject{}));
        // An empty reconnect answer gives the state "disconnected".
        QCOMPARE(await(api.reconnectMqtt()).state, QStringLiteral("disconnected"));

        // Closing days: numbers truncated, missing gives none, anything else fails the answer.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/giorni-chiusura"), answer(200, QJsonObject{{QStringLiteral("giorni"), QJsonArray{2.9, 6}}}));
        // 2.9 is truncated to 2 and 6 stays 6.
        QCOMPARE(await(api.giorniChiusura()), (QList<int>{2, 6}));
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/giorni-chiusura"), answer(200, QJsonObject{}));
        QCOMPARE(await(api.giorniChiusura()), QList<int>{});
        server.script(QStringLiteral("PUT"), QStringLiteral("/haccp/giorni-chiusura"),
                      answer(200, QJsonObject{{QStringLiteral("giorni"), QJsonArray{1, QStringLiteral("7")}}}));
        // A text element in the array makes the whole answer fail with ParseError.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.salvaGiorniChiusura({1, 7})));
    }

    // No answer of the stand-in ever carries a stored password.
    void storedPasswordsNeverTravelBack()
    {
        // New passwords are saved, and the two GET answers are then read raw through the API
        // client, bypassing the facade's parsing.
        ApiFixture f(ApiFixture::kManager);
        prepare(f);
        HaccpApi &api = *f.scope().haccpApi();
        MqttConfig config;
        config.brokerUrl = QStringLiteral("mqtt://10.0.0.9");
        config.password = QStringLiteral("broker-nuova-2");
        await(api.saveMqttConfig(config));
        HaccpApi::PostaFields posta;
        posta.smtpHost = QStringLiteral("h");
        posta.smtpPort = QStringLiteral("25");
        posta.smtpFrom = QStringLiteral("a@b.it");
        posta.smtpPass = QStringLiteral("posta-nuova-2");
        await(api.salvaPosta(posta));
        for (const QString &path : {QStringLiteral("/mqtt/config"), QStringLiteral("/haccp/impostazioni")}) {
            const ApiResponse raw = await(f.scope().apiClient()->getJson(path));
            const QByteArray text = QJsonDocument(raw.data.toObject()).toJson();
            // The list holds both passwords seeded by prepare and the two just saved, so no old or
            // new password may appear.
            for (const char *secret : {"broker-segreto-1", "broker-nuova-2", "posta-segreta-1", "posta-nuova-2"})
                QVERIFY2(!text.contains(secret), text.constData());
        }
        // The passwords never come back, yet the facade still reports the broker password as set
        // and the mail password as a mask.
        QVERIFY(await(api.getMqttConfig()).passwordImpostata);
        QCOMPARE(await(api.impostazioniPosta()).valori.value(QStringLiteral("smtp_pass")), QStringLiteral("••••••••"));
    }
};

QTEST_MAIN(AccountOperationsTest)
#include "tst_account_operations.moc"
