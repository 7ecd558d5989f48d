/*
 * Client calls for accounts, venues, venue users, Telegram, closing days, mail settings and the
 * MQTT broker with its probes, all made through HaccpApi's get, post, put and del. Each method
 * awaits exactly one request. Where the server expects a body, the method first builds it with the
 * matching fields struct's toJson, which trims text and skips blank optional values. Answers are
 * read back through record, records and map, or through local checks. When the answer has the
 * wrong shape, those checks call json::unreadable with the offending key.
 */
#include "core/api/haccp_api.h"

#include "models/json_read.h"

namespace haccp {

namespace {

// Base paths for each resource. Updates and deletes append '/' and segment(id) to the same
// constant, so list, create and per-item calls always stay on one path.
const QString kEnvironments = QStringLiteral("/admin/environments");
const QString kUsers = QStringLiteral("/admin/users");
const QString kEnvUsers = QStringLiteral("/admin/env-users");
const QString kTelegram = QStringLiteral("/admin/env-telegram");
const QString kGiorni = QStringLiteral("/haccp/giorni-chiusura");
const QString kImpostazioni = QStringLiteral("/haccp/impostazioni");
const QString kSensors = QStringLiteral("/mqtt/sensors");

// Leaves the key out entirely when the value is blank after trimming. An empty optional field is
// therefore never sent as "".
void putTrimmedIfAny(QJsonObject &body, const QString &key, const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        body.insert(key, trimmed);
}

// A whole number typed in a field; none when the text is not one.
std::optional<qint64> typedInteger(const QString &text)
{
    bool ok = false;
    // Base 10 on the trimmed text. For example, "  45 " gives 45, while "", "4.5" and "abc" fail
    // and yield nullopt.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Blank or all-space text gives the fallback. For example, "" with "humidity" gives "humidity",
// and " rh " gives "rh".
QString orDefault(const QString &text, const QString &fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// The weekdays under "giorni": each number truncated; anything else fails the answer.
QList<int> giorniOf(const QJsonValue &answer)
{
    QList<int> out;
    const QJsonArray list = HaccpApi::listAt(answer, QStringLiteral("giorni"));
    for (const QJsonValue &v : list) {
        if (!v.isDouble())
            json::unreadable(QStringLiteral("giorni"), QStringLiteral("contiene un valore che non è un numero"));
        const double d = v.toDouble();
        // Open interval, so the int conversion below is defined. NaN also fails this test because
        // the comparison is negated. Truncation goes toward zero, so 3.7 becomes 3 and -0.5
        // becomes 0.
        if (!(d > -2147483648.0 && d < 2147483648.0))
            json::unreadable(QStringLiteral("giorni"), QStringLiteral("contiene un numero fuori misura"));
        out.append(int(d));
    }
    return out;
}

} // namespace

// ---- records and bodies ----

TelegramConfig TelegramConfig::fromJson(const QJsonObject &json)
{
    TelegramConfig c;
    // Chat ids are numbers: a number is read as its text, not refused.
    const QJsonValue chat = json.value(QStringLiteral("telegram_chat_id"));
    if (chat.isDouble())
        c.telegramChatId = json::textFormOf(chat);
    else
        c.telegramChatId = json::text(json, QStringLiteral("telegram_chat_id"));
    c.chatNome = json::text(json, QStringLiteral("chat_nome"));
    c.bot = json::text(json, QStringLiteral("bot"));
    c.linkPrivato = json::text(json, QStringLiteral("link_privato"));
    c.linkGruppo = json::text(json, QStringLiteral("link_gruppo"));
    return c;
}

QJsonObject HaccpApi::EnvironmentFields::toJson() const
{
    // The name is always sent, even when empty. Every other venue field is sent only when it is
    // non-blank.
    QJsonObject body{{QStringLiteral("name"), name.trimmed()}};
    putTrimmedIfAny(body, QStringLiteral("ragione_sociale"), ragioneSociale);
    putTrimmedIfAny(body, QStringLiteral("indirizzo"), indirizzo);
    putTrimmedIfAny(body, QStringLiteral("citta"), citta);
    putTrimmedIfAny(body, QStringLiteral("cap"), cap);
    putTrimmedIfAny(body, QStringLiteral("provincia"), provincia);
    putTrimmedIfAny(body, QStringLiteral("partita_iva"), partitaIva);
    putTrimmedIfAny(body, QStringLiteral("codice_fiscale"), codiceFiscale);
    putTrimmedIfAny(body, QStringLiteral("telefono"), telefono);
    putTrimmedIfAny(body, QStringLiteral("email"), email);
    putTrimmedIfAny(body, QStringLiteral("pec"), pec);
    putTrimmedIfAny(body, QStringLiteral("sdi"), sdi);
    return body;
}

QJsonObject HaccpApi::UserFields::toJson() const
{
    QJsonObject body{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("email"), email.trimmed()}};
    // An empty password is left out of the body. A non-empty one is sent untrimmed, so its spaces
    // count.
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("role"), role);
    putIf(body, QStringLiteral("environment_id"), environmentId);
    // The flag is only ever sent as true. When it is false the key is absent rather than false.
    if (mandaCredenziali)
        body.insert(QStringLiteral("manda_credenziali"), true);
    return body;
}

QJsonObject HaccpApi::EnvUserFields::toJson() const
{
    QJsonObject body{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("email"), email.trimmed()}};
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    putIf(body, QStringLiteral("is_active"), isActive);
    return body;
}

QJsonObject HaccpApi::PostaFields::toJson() const
{
    // The port goes out as trimmed text and the secure flag as the strings "true" or "false", not
    // as JSON number or bool.
    QJsonObject body{
        {QStringLiteral("smtp_host"), smtpHost.trimmed()},
        {QStringLiteral("smtp_port"), smtpPort.trimmed()},
        {QStringLiteral("smtp_secure"), smtpSecure ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("smtp_user"), smtpUser.trimmed()},
        {QStringLiteral("smtp_from"), smtpFrom.trimmed()},
        {QStringLiteral("smtp_reply_to"), smtpReplyTo.trimmed()},
    };
    // Without a value the key is omitted. A value that is present is sent as is, even when it is
    // empty.
    if (smtpPass)
        body.insert(QStringLiteral("smtp_pass"), *smtpPass);
    return body;
}

QJsonObject HaccpApi::SensorFields::toJson() const
{
    // Blank field names fall back to the usual key names, and voltage_field is fixed. A log
    // interval that is not an integer becomes 30: "15" gives 15, while "" or "a" gives 30.
    QJsonObject body{
        {QStringLiteral("zigbee_device_name"), zigbeeDeviceName.trimmed()},
        {QStringLiteral("zigbee_friendly_name"), zigbeeFriendlyName.trimmed()},
        {QStringLiteral("temperature_point_id"), temperaturePointId},
        {QStringLiteral("temperature_field"), orDefault(temperatureField, QStringLiteral("temperature"))},
        {QStringLiteral("humidity_field"), orDefault(humidityField, QStringLiteral("humidity"))},
        {QStringLiteral("battery_field"), orDefault(batteryField, QStringLiteral("battery"))},
        {QStringLiteral("voltage_field"), QStringLiteral("voltage")},
        {QStringLiteral("log_interval_minutes"), typedInteger(logIntervalMinutes).value_or(30)},
    };
    // Alert text that is not a whole number gives nullopt through typedInteger, for example "3000
    // mV".
    putIf(body, QStringLiteral("voltage_alert_mv"), typedInteger(voltageAlertMv));
    return body;
}

// ---- own account ----

QCoro::Task<> HaccpApi::cambiaPassword(QString currentPassword, QString newPassword)
{
    // The answer is not read, so the task only reports whether the request itself went through.
    const QJsonObject body{{QStringLiteral("current_password"), currentPassword}, {QStringLiteral("new_password"), newPassword}};
    co_await post(QStringLiteral("/auth/change-password"), body);
}

QCoro::Task<> HaccpApi::onboardingFatto()
{
    co_await post(QStringLiteral("/auth/onboarding-done"));
}

QCoro::Task<> HaccpApi::chiediCodicePassword(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await post(QStringLiteral("/auth/password-reset/request"), body);
}

QCoro::Task<> HaccpApi::rifaiPassword(QString code, QString email, QString newPassword)
{
    // Second step after chiediCodicePassword. This body uses the camelCase key newPassword,
    // whereas cambiaPassword uses new_password.
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}, {QStringLiteral("newPassword"), newPassword}};
    co_await post(QStringLiteral("/auth/password-reset/confirm"), body);
}

// ---- environments ----

QCoro::Task<QList<Environment>> HaccpApi::listEnvironments()
{
    const QJsonValue answer = co_await get(kEnvironments);
    // Each element under "environments" is converted with Environment::fromJson.
    co_return records(answer, QStringLiteral("environments"), &Environment::fromJson);
}

QCoro::Task<Environment> HaccpApi::createEnvironment(EnvironmentFields fields)
{
    const QJsonObject body = fields.toJson();
    const QJsonValue answer = co_await post(kEnvironments, body);
    co_return record(answer, QStringLiteral("environment"), &Environment::fromJson);
}

QCoro::Task<Environment> HaccpApi::updateEnvironment(qint64 id, EnvironmentFields fields)
{
    const QJsonObject body = fields.toJson();
    // For example, id 7 targets "/admin/environments/" followed by segment(7). The body is the
    // same one used for creation.
    const QJsonValue answer = co_await put(kEnvironments + u'/' + segment(id), body);
    co_return record(answer, QStringLiteral("environment"), &Environment::fromJson);
}

// ---- users ----

QCoro::Task<QList<User>> HaccpApi::listUsers()
{
    const QJsonValue answer = co_await get(kUsers);
    co_return records(answer, QStringLiteral("users"), &User::fromJson);
}

QCoro::Task<HaccpApi::UtenteCreato> HaccpApi::creaUtente(UserFields fields)
{
    const QJsonObject body = fields.toJson();
    const QJsonValue answer = co_await post(kUsers, body);
    // mailPartita stays nullopt unless "mail_partita" is a JSON boolean. A missing key or any
    // other type leaves the outcome unknown.
    UtenteCreato out{record(answer, QStringLiteral("user"), &User::fromJson), std::nullopt};
    const QJsonValue mail = map(answer).value(QStringLiteral("mail_partita"));
    if (mail.isBool())
        out.mailPartita = mail.toBool();
    co_return out;
}

QCoro::Task<User> HaccpApi::updateUser(qint64 id, UserFields fields)
{
    const QJsonObject body = fields.toJson();
    const QJsonValue answer = co_await put(kUsers + u'/' + segment(id), body);
    co_return record(answer, QStringLiteral("user"), &User::fromJson);
}

QCoro::Task<HaccpApi::Invito> HaccpApi::invitaPersona(QString email, QString name, QString ruolo)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("name"), name}, {QStringLiteral("role"), ruolo}};
    const QJsonValue answer = co_await post(kUsers + QStringLiteral("/invita"), body);
    const QJsonObject o = map(answer);
    Invito out;
    // Only an exact JSON true counts. The string "true" or the number 1 gives false.
    out.mail = o.value(QStringLiteral("mail")) == QJsonValue(true);
    const QJsonValue link = o.value(QStringLiteral("link"));
    // An absent or null link leaves out.link as constructed. Any other value is taken in its text
    // form.
    if (!link.isUndefined() && !link.isNull())
        out.link = json::textFormOf(link);
    co_return out;
}

// ---- users of the venue ----

QCoro::Task<QList<User>> HaccpApi::listEnvUsers()
{
    const QJsonValue answer = co_await get(kEnvUsers);
    co_return records(answer, QStringLiteral("users"), &User::fromJson);
}

QCoro::Task<User> HaccpApi::createEnvUser(EnvUserFields fields)
{
    // Creation never sends is_active, whatever the caller put in the fields.
    fields.isActive.reset();
    const QJsonObject body = fields.toJson();
    const QJsonValue answer = co_await post(kEnvUsers, body);
    co_return record(answer, QStringLiteral("user"), &User::fromJson);
}

QCoro::Task<User> HaccpApi::updateEnvUser(qint64 id, EnvUserFields fields)
{
    // Updates always send is_active. A caller that leaves it unset sends true.
    if (!fields.isActive)
        fields.isActive = true;
    const QJsonObject body = fields.toJson();
    const QJsonValue answer = co_await put(kEnvUsers + u'/' + segment(id), body);
    co_return record(answer, QStringLiteral("user"), &User::fromJson);
}

// ---- Telegram ----

QCoro::Task<TelegramConfig> HaccpApi::getTelegramConfig()
{
    const QJsonValue answer = co_await get(kTelegram);
    // The settings sit at the top level of the answer, so the whole object is handed to fromJson.
    co_return TelegramConfig::fromJson(map(answer));
}

QCoro::Task<> HaccpApi::setTelegramChatId(QString chatId)
{
    // The chat id is sent as a string, although fromJson also accepts a numeric one when reading.
    const QJsonObject body{{QStringLiteral("telegram_chat_id"), chatId}};
    co_await put(kTelegram, body);
}

QCoro::Task<> HaccpApi::sendTelegramTest()
{
    // The request has no body, and its answer is not read.
    co_await post(kTelegram + QStringLiteral("/test"));
}

// ---- closing days ----

QCoro::Task<QList<int>> HaccpApi::giorniChiusura()
{
    const QJsonValue answer = co_await get(kGiorni);
    // Any non-number in the list makes the answer unreadable, as giorniOf shows.
    co_return giorniOf(answer);
}

QCoro::Task<QList<int>> HaccpApi::salvaGiorniChiusura(QList<int> giorni)
{
    // The days are sent as given. The result comes from the server's answer, so the caller sees
    // the list as saved, not the list passed in.
    QJsonArray list;
    for (const int day : giorni)
        list.append(day);
    const QJsonObject body{{QStringLiteral("giorni"), list}};
    const QJsonValue answer = co_await put(kGiorni, body);
    co_return giorniOf(answer);
}

// ---- mail settings ----

QCoro::Task<HaccpApi::ImpostazioniPosta> HaccpApi::impostazioniPosta()
{
    const QJsonValue answer = co_await get(kImpostazioni);
    const QJsonObject o = map(answer);
    ImpostazioniPosta out;
    // The value counts only when it is exactly JSON true.
    out.pronta = o.value(QStringLiteral("posta")) == QJsonValue(true);
    const QJsonValue settings = o.value(QStringLiteral("impostazioni"));
    // A missing or null "impostazioni" yields an empty map. Any other non-object makes the answer
    // unreadable.
    if (!settings.isUndefined() && !settings.isNull() && !settings.isObject())
        json::unreadable(QStringLiteral("impostazioni"), QStringLiteral("non è un oggetto"));
    const QJsonObject values = settings.toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        out.valori.insert(it.key(), it->isNull() ? QString() : json::textFormOf(*it));
    co_return out;
}

QCoro::Task<> HaccpApi::salvaPosta(PostaFields fields)
{
    const QJsonObject body = fields.toJson();
    co_await put(kImpostazioni, body);
}

QCoro::Task<QString> HaccpApi::provaPosta()
{
    const QJsonValue answer = co_await post(kImpostazioni + QStringLiteral("/prova-posta"));
    const QJsonValue to = map(answer).value(QStringLiteral("a"));
    // An absent or null "a" gives an empty string instead of failing.
    co_return to.isUndefined() || to.isNull() ? QString() : json::textFormOf(to);
}

// ---- MQTT broker and probes ----

QCoro::Task<HaccpApi::MqttConfigAnswer> HaccpApi::getMqttConfig()
{
    const QJsonValue answer = co_await get(QStringLiteral("/mqtt/config"));
    const QJsonObject o = map(answer);
    MqttConfigAnswer out;
    const QJsonValue config = o.value(QStringLiteral("config"));
    // When "config" is not an object, out.config and passwordImpostata are left as constructed.
    if (config.isObject()) {
        out.config = MqttConfig::fromJson(config.toObject());
        out.passwordImpostata = config.toObject().value(QStringLiteral("password_impostata")) == QJsonValue(true);
    }
    const QJsonValue status = o.value(QStringLiteral("status"));
    // An absent or null status becomes an empty object passed to MqttStatus::fromJson. Any other
    // non-object is unreadable.
    if (!status.isUndefined() && !status.isNull() && !status.isObject())
        json::unreadable(QStringLiteral("status"), QStringLiteral("non è un oggetto"));
    out.status = MqttStatus::fromJson(status.toObject());
    co_return out;
}

QCoro::Task<MqttConfig> HaccpApi::saveMqttConfig(MqttConfig config)
{
    const QJsonObject body = config.toJson();
    const QJsonValue answer = co_await post(QStringLiteral("/mqtt/config"), body);
    // Returns the config as the server echoes it back, not the config that was sent.
    co_return record(answer, QStringLiteral("config"), &MqttConfig::fromJson);
}

QCoro::Task<QList<MqttSensor>> HaccpApi::listSensors()
{
    const QJsonValue answer = co_await get(kSensors);
    co_return records(answer, QStringLiteral("sensors"), &MqttSensor::fromJson);
}

QCoro::Task<MqttSensor> HaccpApi::saveSensor(SensorFields fields, std::optional<qint64> id)
{
    const QJsonObject body = fields.toJson();
    QJsonValue answer;
    // With an id the existing sensor is replaced by PUT on its own path. Without one a new sensor
    // is created by POST. Both branches read "sensor" from the answer.
    if (id)
        answer = co_await put(kSensors + u'/' + segment(*id), body);
    else
        answer = co_await post(kSensors, body);
    co_return record(answer, QStringLiteral("sensor"), &MqttSensor::fromJson);
}

QCoro::Task<> HaccpApi::deleteSensor(qint64 id)
{
    // The answer is not read, so success means only that the request completed.
    co_await del(kSensors + u'/' + segment(id));
}

QCoro::Task<QList<ZigbeeDevice>> HaccpApi::listZigbeeDevices()
{
    const QJsonValue answer = co_await get(QStringLiteral("/mqtt/devices"));
    co_return records(answer, QStringLiteral("devices"), &ZigbeeDevice::fromJson);
}

QCoro::Task<MqttStatus> HaccpApi::reconnectMqtt()
{
    const QJsonValue answer = co_await post(QStringLiteral("/mqtt/reconnect"));
    const QJsonValue status = map(answer).value(QStringLiteral("status"));
    // The same check as in getMqttConfig. An absent or null status yields an empty object rather
    // than an error.
    if (!status.isUndefined() && !status.isNull() && !status.isObject())
        json::unreadable(QStringLiteral("status"), QStringLiteral("non è un oggetto"));
    co_return MqttStatus::fromJson(status.toObject());
}

} // namespace haccp
