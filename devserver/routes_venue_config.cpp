/*
 * Registers the development server's HTTP routes for a venue's own settings: the Telegram chat
 * link, the weekdays the venue is closed, the SMTP mail settings, and the MQTT broker with the
 * Zigbee probes mapped to temperature points. The single-row tables (Telegram, closing days, mail,
 * MQTT) are read through venueRow, which creates a venue's row on first use, and are written
 * through updateVenueRow. Most routes are wrapped by the local manager lambda, so managerOnly runs
 * first and its refusal is returned in place of the handler. Probe writes go through readSensor
 * for validation and then markProbe, which keeps each touched point's ha_sonda flag in step with
 * the mapping. Stored passwords are never returned: mail shows a mask, MQTT an empty password plus
 * a flag.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "posta.h"
#include "routes.h"

#include <QRegularExpression>
#include <QTextStream>

// The venue's configuration kept on the server: Telegram link, closing days, mail settings and
// the MQTT broker with its Zigbee probes. Stored passwords never leave the server.
namespace devserver {

namespace {

using daily::badRequest;
using daily::idOf;
using daily::managerOnly;
using daily::notFound;
using daily::pathId;

// Names of the per-venue tables in the store, shared by the helpers and routes below.
const QString kTelegram = QStringLiteral("telegram");
const QString kPosta = QStringLiteral("impostazioni_posta");
const QString kMqtt = QStringLiteral("mqtt_config");
const QString kSensors = QStringLiteral("mqtt_sensors");
// Bot name placed in both Telegram links returned by the GET route.
const QString kBot = QStringLiteral("HaccpProvaBot");
// Returned in place of a stored SMTP password, so the client can show that one exists without
// seeing it.
const QString kMaschera = QStringLiteral("••••••••");
// The mail keys copied out by the GET route and accepted by the PUT route; smtp_pass is handled
// apart from them.
const QStringList kPostaKeys = {QStringLiteral("smtp_host"), QStringLiteral("smtp_port"), QStringLiteral("smtp_secure"),
                                QStringLiteral("smtp_user"), QStringLiteral("smtp_from"), QStringLiteral("smtp_reply_to")};

// The one row of a per-venue table, created empty when missing.
QJsonObject venueRow(Store &store, const QString &table, qint64 envId)
{
    // Picks the rows whose environment_id matches the venue.
    const auto rows = store.table(table).rows([envId](const QJsonObject &row) {
        return row.value(QStringLiteral("environment_id")).toInteger() == envId;
    });
    // If several rows match, the first is the one read and updated.
    if (!rows.isEmpty())
        return rows.first();
    // A missing row is inserted with only environment_id, and the inserted row is returned so
    // callers, updateVenueRow included, can take its id at once.
    return store.table(table).insert({{QStringLiteral("environment_id"), envId}});
}

// Fetching through venueRow first means the update always has a row id to target, even on a
// venue's first save.
void updateVenueRow(Store &store, const QString &table, qint64 envId, const QJsonObject &changes)
{
    store.table(table).update(idOf(venueRow(store, table, envId)), changes);
}

Reply okOnly()
{
    // The plain success body that several write routes share.
    return Reply::ok({{QStringLiteral("ok"), true}});
}

Reply giorniReply(const QJsonObject &row)
{
    // A row created empty has no giorni, and toArray on the missing value gives an empty array, so
    // a new venue answers with [].
    return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("giorni"), row.value(QStringLiteral("giorni")).toArray()}});
}

// ---- MQTT ----

bool hasConfig(const QJsonObject &row)
{
    // A row freshly created by venueRow holds only environment_id, so it counts as unconfigured
    // until the POST route stores broker_url.
    return row.contains(QStringLiteral("broker_url"));
}

bool connected(const QJsonObject &row)
{
    // A missing is_active counts as true. A row with an empty broker_url has a config but is not
    // connected.
    return hasConfig(row) && row.value(QStringLiteral("is_active")).toBool(true)
           && !row.value(QStringLiteral("broker_url")).toString().isEmpty();
}

QJsonObject configJson(const QJsonObject &row)
{
    // The stored password is always replaced by an empty string; password_impostata tells the
    // client whether one is stored. A missing base_topic reads as zigbee2mqtt.
    return {
        {QStringLiteral("broker_url"), row.value(QStringLiteral("broker_url")).toString()},
        {QStringLiteral("username"), row.value(QStringLiteral("username")).toString()},
        {QStringLiteral("password"), QString()},
        {QStringLiteral("base_topic"), row.value(QStringLiteral("base_topic")).toString(QStringLiteral("zigbee2mqtt"))},
        {QStringLiteral("is_active"), row.value(QStringLiteral("is_active")).toBool(true)},
        {QStringLiteral("password_impostata"), !row.value(QStringLiteral("password")).toString().isEmpty()},
    };
}

// No broker is contacted: the state is worked out from the stored row alone, so a reconnect only
// repeats this check.
QJsonObject statusJson(Store &store, qint64 envId)
{
    const QJsonObject row = venueRow(store, kMqtt, envId);
    // Decides both the state text and whether bridge_state is added below.
    const bool on = connected(row);
    // sensors_count is the number of probe rows rowsOf returns for the venue.
    const auto sensors = daily::rowsOf(store, kSensors, envId);
    QJsonObject status{{QStringLiteral("state"), on ? QStringLiteral("connected") : QStringLiteral("disconnected")},
                       {QStringLiteral("sensors_count"), qint64(sensors.size())}};
    // bridge_state appears only when connected; clients get no such key otherwise.
    if (on)
        status.insert(QStringLiteral("bridge_state"), QStringLiteral("online"));
    return status;
}

// Takes the row by value and adds the mapped point's name and thresholds before publicJson shapes
// it.
QJsonObject sensorJson(Store &store, qint64 envId, QJsonObject row)
{
    // The point is looked up within the same venue; a missing or foreign point yields none.
    const auto point = daily::rowOf(store, daily::kPoints, envId, row.value(QStringLiteral("temperature_point_id")).toInteger());
    // Without a point the name is an empty string and, below, both thresholds are null.
    row.insert(QStringLiteral("point_name"), point ? point->value(QStringLiteral("name")) : QJsonValue(QString()));
    row.insert(QStringLiteral("min_threshold"), point ? point->value(QStringLiteral("min_threshold")) : QJsonValue());
    row.insert(QStringLiteral("max_threshold"), point ? point->value(QStringLiteral("max_threshold")) : QJsonValue());
    return daily::publicJson(row);
}

// A point has a probe while at least one probe is mapped to it.
void markProbe(Store &store, qint64 envId, const QJsonValue &pointId)
{
    // A missing or non-integer id, or a point not in this venue, leaves everything unchanged.
    const auto id = daily::intOf(pointId);
    if (!id || !daily::rowOf(store, daily::kPoints, envId, *id))
        return;
    // The flag is recomputed from every probe of the venue rather than toggled, so it is right
    // whether called after an insert, an update or a removal.
    const bool mapped = !daily::rowsOf(store, kSensors, envId, [&](const QJsonObject &sensor) {
                             return daily::intOf(sensor.value(QStringLiteral("temperature_point_id"))) == id;
                         }).isEmpty();
    // Stores the recomputed flag on the point row.
    store.table(daily::kPoints).update(*id, {{QStringLiteral("ha_sonda"), mapped}});
}

// The probe's fields from a save; an error or none.
std::optional<Reply> readSensor(Store &store, qint64 envId, const QJsonObject &body, QJsonObject &fields)
{
    // The device name is trimmed, so one made only of spaces counts as missing.
    const QString device = body.value(QStringLiteral("zigbee_device_name")).toString().trimmed();
    if (device.isEmpty())
        return badRequest(QStringLiteral("Scegli il dispositivo Zigbee."));
    // The point must exist in this venue; a point id from another venue is refused like an unknown
    // one.
    const auto pointId = daily::intOf(body.value(QStringLiteral("temperature_point_id")));
    if (!pointId || !daily::rowOf(store, daily::kPoints, envId, *pointId))
        return badRequest(QStringLiteral("Punto di temperatura non trovato."));
    // The interval must be an integer from 1 to 1440 minutes; 0, 1441 or a missing value are
    // refused.
    const auto interval = daily::intOf(body.value(QStringLiteral("log_interval_minutes")));
    // Checks run in order and the first failure is returned; fields is untouched on any failure.
    if (!interval || *interval < 1 || *interval > 1440)
        return badRequest(QStringLiteral("Intervallo non valido: da 1 a 1440 minuti."));
    // Overwrites fields entirely. The reading keys default to temperature, humidity, battery and
    // voltage, voltage_alert_mv defaults to 2700, and each save sets is_active to true.
    fields = {
        {QStringLiteral("zigbee_device_name"), device},
        {QStringLiteral("zigbee_friendly_name"), body.value(QStringLiteral("zigbee_friendly_name")).toString().trimmed()},
        {QStringLiteral("temperature_point_id"), *pointId},
        {QStringLiteral("temperature_field"), body.value(QStringLiteral("temperature_field")).toString(QStringLiteral("temperature"))},
        {QStringLiteral("humidity_field"), body.value(QStringLiteral("humidity_field")).toString(QStringLiteral("humidity"))},
        {QStringLiteral("battery_field"), body.value(QStringLiteral("battery_field")).toString(QStringLiteral("battery"))},
        {QStringLiteral("voltage_field"), body.value(QStringLiteral("voltage_field")).toString(QStringLiteral("voltage"))},
        {QStringLiteral("log_interval_minutes"), *interval},
        {QStringLiteral("voltage_alert_mv"), daily::intOf(body.value(QStringLiteral("voltage_alert_mv"))).value_or(2700)},
        {QStringLiteral("is_active"), true},
    };
    // No reply means the body was valid and fields is ready to store.
    return std::nullopt;
}

// What a bridge on the venue's network would report.
QJsonArray demoDevices()
{
    // Builds one device entry with battery and humidity both reported true.
    const auto device = [](const char *name, const char *model, const char *vendor, const char *ieee) {
        return QJsonObject{{QStringLiteral("friendly_name"), QLatin1String(name)}, {QStringLiteral("model"), QLatin1String(model)},
                           {QStringLiteral("vendor"), QLatin1String(vendor)}, {QStringLiteral("ieee_address"), QLatin1String(ieee)},
                           {QStringLiteral("battery"), true}, {QStringLiteral("humidity"), true}};
    };
    // A fixed list of two made-up devices, returned by the devices route only while the broker
    // counts as connected.
    return {device("sonda_cella", "SNZB-02", "SONOFF", "0x00124b0024c1a001"),
            device("sonda_congelatore", "WSDCGQ11LM", "Aqara", "0x00158d0004a2b002")};
}

} // namespace

void registerVenueConfigRoutes(DevServer &server)
{
    // The handlers capture this reference, so they depend on the server's store living as long as
    // its routes.
    Store &store = server.store();
    // Wraps a handler so the manager check runs first; a refusal is returned as is and the handler
    // never runs.
    const auto manager = [&store](DevServer::Handler handler) {
        return [&store, handler](Request &request) {
            if (auto refused = managerOnly(store, request))
                return *refused;
            return handler(request);
        };
    };

    // ---- Telegram ----

    server.route(QStringLiteral("GET"), QStringLiteral("/admin/env-telegram"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // Creates the venue's Telegram row on first read, so chat id and name come
                     // back null until a chat is linked.
                     const QJsonObject row = venueRow(store, kTelegram, *request.envId);
                     // The start code is "locale" followed by the venue id, for example locale7
                     // for venue 7, and goes into both links.
                     const QString code = QStringLiteral("locale%1").arg(*request.envId);
                     return Reply::ok({
                         // Chat ids are numbers.
                         {QStringLiteral("telegram_chat_id"), row.value(QStringLiteral("telegram_chat_id"))},
                         {QStringLiteral("chat_nome"), row.value(QStringLiteral("chat_nome"))},
                         {QStringLiteral("bot"), kBot},
                         {QStringLiteral("link_privato"), QStringLiteral("https://t.me/%1?start=%2").arg(kBot, code)},
                         {QStringLiteral("link_gruppo"), QStringLiteral("https://t.me/%1?startgroup=%2").arg(kBot, code)},
                     });
                 }));

    // Linking and unlinking share this route: an empty string clears the chat, a numeric string
    // sets it.
    server.route(QStringLiteral("PUT"), QStringLiteral("/admin/env-telegram"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // An optional minus sign and 1 to 15 digits, so the value fits a qint64 and a
                     // JSON double exactly; "-100123" matches, "12a" does not.
                     static const QRegularExpression chatId(QStringLiteral("^-?[0-9]{1,15}$"));
                     // The id must be sent as a string; a JSON number is refused below.
                     const QJsonValue value = request.jsonObject().value(QStringLiteral("telegram_chat_id"));
                     if (!value.isString())
                         return badRequest(QStringLiteral("Chat id non valido."));
                     const QString text = value.toString().trimmed();
                     // An empty or all-space id clears both the chat id and its name, unlinking
                     // the venue.
                     if (text.isEmpty()) {
                         updateVenueRow(store, kTelegram, *request.envId,
                                        {{QStringLiteral("telegram_chat_id"), QJsonValue::Null}, {QStringLiteral("chat_nome"), QJsonValue::Null}});
                         return okOnly();
                     }
                     if (!chatId.match(text).hasMatch())
                         return badRequest(QStringLiteral("Chat id non valido."));
                     // Stored as a number, which the test route requires, with a generated chat
                     // name.
                     updateVenueRow(store, kTelegram, *request.envId,
                                    {{QStringLiteral("telegram_chat_id"), text.toLongLong()},
                                     {QStringLiteral("chat_nome"), QStringLiteral("Chat %1").arg(text)}});
                     return okOnly();
                 }));

    server.route(QStringLiteral("POST"), QStringLiteral("/admin/env-telegram/test"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // The row is created if missing, so a venue that never linked a chat gets the
                     // refusal below rather than an error.
                     const QJsonObject row = venueRow(store, kTelegram, *request.envId);
                     const QJsonValue chat = row.value(QStringLiteral("telegram_chat_id"));
                     // A cleared chat is null, not a number, so it is refused like one never
                     // linked.
                     if (!chat.isDouble())
                         return badRequest(QStringLiteral("Nessuna chat collegata: collega prima il bot."));
                     // Nothing is sent to Telegram; the server only prints the message to stdout.
                     QTextStream(stdout) << "devserver: telegram to chat " << chat.toInteger() << ": messaggio di prova" << Qt::endl;
                     return okOnly();
                 }));

    // Development only: the venue's chat as if someone had pressed start with the bot in Telegram.
    server.route(QStringLiteral("POST"), QStringLiteral("/dev/telegram/start"), DevServer::Access::Public, [&store](Request &request) {
        // Public route: the venue comes from env_id in the body, and an unknown or non-integer id
        // gets 404.
        const std::optional<qint64> envId = daily::intOf(request.jsonObject().value(QStringLiteral("env_id")));
        if (!envId || !store.environment(*envId))
            return Reply::error(404, QStringLiteral("Locale non trovato."));
        // Writes a fixed chat id and name, as if the bot had been started from that venue's link.
        updateVenueRow(store, kTelegram, *envId,
                       {{QStringLiteral("telegram_chat_id"), qint64(100200300)}, {QStringLiteral("chat_nome"), QStringLiteral("Cucina Da Mario")}});
        return okOnly();
    });

    // ---- closing days ----

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/giorni-chiusura"), DevServer::Access::Environment,
                 [&store](Request &request) { return giorniReply(venueRow(store, daily::kClosingDays, *request.envId)); });

    // Days are weekday numbers from 1 to 7; the list is stored sorted and without duplicates.
    server.route(QStringLiteral("PUT"), QStringLiteral("/haccp/giorni-chiusura"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // Anything but an array is refused before any day is checked.
                     const QJsonValue list = request.jsonObject().value(QStringLiteral("giorni"));
                     if (!list.isArray())
                         return badRequest(QStringLiteral("Giorni non validi."));
                     QList<qint64> days;
                     for (const QJsonValue &v : list.toArray()) {
                         // Rejects non-numbers, fractions such as 2.5, and values outside 1 to 7;
                         // one bad value refuses the whole list.
                         if (!v.isDouble() || v.toDouble() != double(v.toInteger()) || v.toInteger() < 1 || v.toInteger() > 7)
                             return badRequest(QStringLiteral("Giorni non validi."));
                         // Duplicates are dropped, so [5, 1, 5] becomes [5, 1] here and [1, 5]
                         // after sorting.
                         if (!days.contains(v.toInteger()))
                             days.append(v.toInteger());
                     }
                     // Checked after duplicates are dropped, so [1..7] with repeats is still
                     // refused.
                     if (days.size() == 7)
                         return badRequest(QStringLiteral("Il locale non può essere chiuso tutti i giorni."));
                     std::sort(days.begin(), days.end());
                     QJsonArray stored;
                     for (const qint64 d : days)
                         stored.append(d);
                     // The stored list fully replaces the old one.
                     updateVenueRow(store, daily::kClosingDays, *request.envId, {{QStringLiteral("giorni"), stored}});
                     // The reply is read back from the store, so the client sees what was saved.
                     return giorniReply(venueRow(store, daily::kClosingDays, *request.envId));
                 }));

    // ---- mail settings ----

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/impostazioni"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // Only keys present in the stored row are returned; unset settings are absent
                     // rather than empty.
                     const QJsonObject row = venueRow(store, kPosta, *request.envId);
                     QJsonObject values;
                     for (const QString &key : kPostaKeys) {
                         if (row.contains(key))
                             values.insert(key, row.value(key));
                     }
                     // Only a hint that a password is stored, never the password.
                     if (!row.value(QStringLiteral("smtp_pass")).toString().isEmpty())
                         values.insert(QStringLiteral("smtp_pass"), kMaschera);
                     // posta reports whether mail can be sent, as decided by posta::pronta for
                     // this venue.
                     return Reply::ok({{QStringLiteral("ok"), true},
                                       {QStringLiteral("posta"), posta::pronta(store, *request.envId)},
                                       {QStringLiteral("impostazioni"), values}});
                 }));

    // A partial update: keys absent from the body keep their stored values.
    server.route(QStringLiteral("PUT"), QStringLiteral("/haccp/impostazioni"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // Every key is checked before anything is written, so a bad field leaves the
                     // stored settings untouched.
                     const QJsonObject body = request.jsonObject();
                     QJsonObject changes;
                     for (const QString &key : kPostaKeys) {
                         const QJsonValue v = body.value(key);
                         // Absent keys are skipped; present ones must be strings, and they are
                         // stored trimmed.
                         if (v.isUndefined())
                             continue;
                         if (!v.isString())
                             return badRequest(QStringLiteral("Impostazioni non valide."));
                         changes.insert(key, v.toString().trimmed());
                     }
                     // The port is checked only when given and non-empty; "0", "70000" and "abc"
                     // are refused, an empty string is stored.
                     const QString port = changes.value(QStringLiteral("smtp_port")).toString();
                     bool ok = true;
                     // toInt gives 0 on a non-number, so a bad string is also caught by the lower
                     // bound.
                     if (!port.isEmpty() && (port.toInt(&ok) < 1 || !ok || port.toInt() > 65535))
                         return badRequest(QStringLiteral("Porta non valida."));
                     // The sender and the reply-to are mail addresses (the sender may carry a name); the
                     // mailbox's login may be a plain name.
                     const auto scritto = [&changes](const char *key) { return changes.value(QLatin1String(key)).toString(); };
                     // Sender and reply-to are checked with the posta helpers only when given and
                     // non-empty; an empty string clears them.
                     if (!scritto("smtp_from").isEmpty() && !posta::mittente(scritto("smtp_from")))
                         return badRequest(QStringLiteral("Mittente non valido: scrivi un indirizzo come avvisi@locale.it"));
                     if (!scritto("smtp_reply_to").isEmpty() && !posta::indirizzo(scritto("smtp_reply_to")))
                         return badRequest(QStringLiteral("Indirizzo per le risposte non valido: scrivi un indirizzo come info@locale.it"));
                     // smtp_secure, when sent, must be the string "true" or "false"; a JSON
                     // boolean is already refused above as not a string.
                     const QJsonValue secure = changes.value(QStringLiteral("smtp_secure"));
                     if (!secure.isUndefined() && secure != QJsonValue(QStringLiteral("true")) && secure != QJsonValue(QStringLiteral("false")))
                         return badRequest(QStringLiteral("Impostazioni non valide."));
                     // Absent: the stored password stays.
                     if (body.value(QStringLiteral("smtp_pass")).isString())
                         changes.insert(QStringLiteral("smtp_pass"), body.value(QStringLiteral("smtp_pass")));
                     // One update with all changes, made only after every check has passed.
                     updateVenueRow(store, kPosta, *request.envId, changes);
                     return okOnly();
                 }));

    // Sends a test mail to the manager making the request, using the venue's stored settings.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/impostazioni/prova-posta"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // Refused while posta::pronta says the venue's mail is not ready.
                     if (!posta::pronta(store, *request.envId))
                         return badRequest(QStringLiteral("La mail non è configurata: completa server, porta e mittente."));
                     // The recipient is the logged-in user's own address, which the reply also
                     // returns under "a".
                     const QString to = store.user(*request.userId)->email;
                     posta::invia(store, to, QStringLiteral("Mail di prova"), QStringLiteral("La posta del locale funziona."));
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("a"), to}});
                 }));

    // ---- MQTT broker and Zigbee probes ----

    server.route(QStringLiteral("GET"), QStringLiteral("/mqtt/config"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // The status is always returned; config only once a broker address has been
                     // saved.
                     const QJsonObject row = venueRow(store, kMqtt, *request.envId);
                     QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("status"), statusJson(store, *request.envId)}};
                     if (hasConfig(row))
                         answer.insert(QStringLiteral("config"), configJson(row));
                     return Reply::ok(answer);
                 }));

    // Saves the broker settings and replies with the stored config, password still hidden.
    server.route(QStringLiteral("POST"), QStringLiteral("/mqtt/config"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     const QJsonObject body = request.jsonObject();
                     // The broker address is required and trimmed; username and base topic are
                     // trimmed too.
                     const QString url = body.value(QStringLiteral("broker_url")).toString().trimmed();
                     if (url.isEmpty())
                         return badRequest(QStringLiteral("Serve l'indirizzo del broker."));
                     // is_active defaults to true when the body has no boolean for it.
                     QJsonObject changes{
                         {QStringLiteral("broker_url"), url},
                         {QStringLiteral("username"), body.value(QStringLiteral("username")).toString().trimmed()},
                         {QStringLiteral("base_topic"), body.value(QStringLiteral("base_topic")).toString().trimmed()},
                         {QStringLiteral("is_active"), body.value(QStringLiteral("is_active")).toBool(true)},
                     };
                     // An empty or missing base topic is stored as zigbee2mqtt.
                     if (changes.value(QStringLiteral("base_topic")).toString().isEmpty())
                         changes.insert(QStringLiteral("base_topic"), QStringLiteral("zigbee2mqtt"));
                     // An empty password keeps the stored one.
                     const QString password = body.value(QStringLiteral("password")).toString();
                     // An empty or missing password keeps the stored one, so a client showing the
                     // blank config password can save without erasing it.
                     if (!password.isEmpty())
                         changes.insert(QStringLiteral("password"), password);
                     // Creates the MQTT row if this is the venue's first save.
                     updateVenueRow(store, kMqtt, *request.envId, changes);
                     // The config is read back so the reply matches what was stored.
                     return Reply::ok({{QStringLiteral("ok"), true},
                                       {QStringLiteral("config"), configJson(venueRow(store, kMqtt, *request.envId))}});
                 }));

    server.route(QStringLiteral("GET"), QStringLiteral("/mqtt/sensors"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     QJsonArray list;
                     // Each probe is returned with its point's name and thresholds added.
                     for (const QJsonObject &row : daily::rowsOf(store, kSensors, *request.envId))
                         list.append(sensorJson(store, *request.envId, row));
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("sensors"), list}});
                 }));

    server.route(QStringLiteral("POST"), QStringLiteral("/mqtt/sensors"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     QJsonObject fields;
                     // An invalid body is answered at once and nothing is stored.
                     if (auto invalid = readSensor(store, *request.envId, request.jsonObject(), fields))
                         return *invalid;
                     // The venue id is added after validation; readSensor never sets it.
                     fields.insert(QStringLiteral("environment_id"), *request.envId);
                     const QJsonObject row = store.table(kSensors).insert(fields);
                     // Runs after the insert, so the new probe counts towards its point's flag.
                     markProbe(store, *request.envId, row.value(QStringLiteral("temperature_point_id")));
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("sensor"), sensorJson(store, *request.envId, row)}});
                 }));

    // Replaces a probe's settings, which may move it to another point.
    server.route(QStringLiteral("PUT"), QStringLiteral("/mqtt/sensors/:id"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     const auto id = pathId(request);
                     // The probe must belong to this venue; an unknown id or one from another
                     // venue gets 404.
                     const auto before = id ? daily::rowOf(store, kSensors, *request.envId, *id) : std::nullopt;
                     if (!before)
                         return notFound(QStringLiteral("Sensore non trovato."));
                     QJsonObject fields;
                     if (auto invalid = readSensor(store, *request.envId, request.jsonObject(), fields))
                         return *invalid;
                     // Updated before the flags are recomputed, so both points see the probe's new
                     // mapping.
                     store.table(kSensors).update(*id, fields);
                     // Moved to another point: the one it leaves may have no probe left.
                     markProbe(store, *request.envId, before->value(QStringLiteral("temperature_point_id")));
                     // Covers the point it joins; when the point is unchanged both calls give the
                     // same answer.
                     markProbe(store, *request.envId, fields.value(QStringLiteral("temperature_point_id")));
                     // Read back after the update so the reply shows the stored fields.
                     const auto row = daily::rowOf(store, kSensors, *request.envId, *id);
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("sensor"), sensorJson(store, *request.envId, *row)}});
                 }));

    // Deletes a probe of this venue and updates its former point's flag.
    server.route(QStringLiteral("DELETE"), QStringLiteral("/mqtt/sensors/:id"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     const auto id = pathId(request);
                     // The row is kept before removal, as its point id is needed afterwards.
                     const auto sensor = id ? daily::rowOf(store, kSensors, *request.envId, *id) : std::nullopt;
                     if (!sensor)
                         return notFound(QStringLiteral("Sensore non trovato."));
                     // Removed before markProbe, so the count no longer includes this probe and a
                     // point left without probes is cleared.
                     store.table(kSensors).remove(*id);
                     markProbe(store, *request.envId, sensor->value(QStringLiteral("temperature_point_id")));
                     return okOnly();
                 }));

    server.route(QStringLiteral("GET"), QStringLiteral("/mqtt/devices"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // The device list depends only on the stored config: the demo devices when
                     // connected, an empty list otherwise.
                     const bool on = connected(venueRow(store, kMqtt, *request.envId));
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("devices"), on ? demoDevices() : QJsonArray()}});
                 }));

    server.route(QStringLiteral("POST"), QStringLiteral("/mqtt/reconnect"), DevServer::Access::Environment,
                 manager([&store](Request &request) {
                     // No connection is attempted; the reply is the status recomputed from the
                     // stored row.
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("status"), statusJson(store, *request.envId)}});
                 }));
}

} // namespace devserver
