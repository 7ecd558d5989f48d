/*
 * Handles label printing and printer configuration for the request's environment. Each print route
 * validates its JSON body, then refuses with 409 unless the environment's configuration has a host
 * and is not marked disconnected. It then hands the body to keep, which sends a base64 plain-text
 * rendering to the environment's print agents and records the request in the print-requests table.
 * The configuration is read from the first printer-config row of the environment, with configJson
 * filling defaults for missing fields; the PUT route creates that row on first save and updates it
 * afterwards.
 */
#include "dev_server.h"
#include "routes.h"
#include "stock_records.h"
#include "print_agent.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace devserver {

using namespace daily;
using namespace stock;

namespace {

// Upper bound for copies, or quantity, on each label route; the lower bound is 1.
constexpr qint64 kMaxCopies = 50;

// Values the PUT route accepts for language; configJson falls back to escpos when none is stored.
const QStringList kLanguages{QStringLiteral("escpos"), QStringLiteral("tspl")};

// An environment with no saved configuration gives an empty object, which configJson turns into
// defaults and refuseUnlessConnected treats as not connected.
QJsonObject configRow(Store &store, qint64 envId)
{
    const auto rows = rowsOf(store, kPrinterConfig, envId);
    return rows.isEmpty() ? QJsonObject() : rows.first();
}

// Missing fields fall back to defaults, so a client always gets every key even before any PUT: for
// an empty row the result is an empty host, port 9100, paper 80 mm, escpos, and labels 40 by 30 mm
// with a 2 mm gap.
QJsonObject configJson(const QJsonObject &row)
{
    return {
        {QStringLiteral("printer_host"), row.value(QStringLiteral("printer_host")).toString()},
        {QStringLiteral("printer_port"), row.value(QStringLiteral("printer_port")).toInteger(9100)},
        {QStringLiteral("width_mm"), row.value(QStringLiteral("width_mm")).toInteger(80)},
        {QStringLiteral("language"), row.value(QStringLiteral("language")).toString(QStringLiteral("escpos"))},
        {QStringLiteral("label_width_mm"), row.value(QStringLiteral("label_width_mm")).toInteger(40)},
        {QStringLiteral("label_height_mm"), row.value(QStringLiteral("label_height_mm")).toInteger(30)},
        {QStringLiteral("label_gap_mm"), row.value(QStringLiteral("label_gap_mm")).toInteger(2)},
    };
}

// The print agent reaches the printer only when one is configured and not told otherwise.
std::optional<Reply> refuseUnlessConnected(Store &store, qint64 envId)
{
    const QJsonObject row = configRow(store, envId);
    // A missing collegata counts as connected; only an explicit false or an empty host refuses.
    // Passing this check therefore means a configuration row exists, which set-printer-network
    // relies on.
    if (row.value(QStringLiteral("printer_host")).toString().isEmpty() || !row.value(QStringLiteral("collegata")).toBool(true))
        return Reply::error(409, QStringLiteral("La stampante di rete non è raggiungibile."), QStringLiteral("STAMPANTE_SCOLLEGATA"));
    return std::nullopt;
}

// The print as plain text lines, enough for a person watching the printer's port to see it.
QByteArray plainText(const QString &kind, const QJsonObject &body)
{
    // Starts with the kind in brackets, then one key: value line per field in QJsonObject key
    // order.
    QString text = QStringLiteral("[%1]\n").arg(kind);
    for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
        const QJsonValue v = it.value();
        // Non-string values are serialised as compact JSON by wrapping them in a one-element array
        // and cutting off the brackets: copies 3 becomes "[3]" and then "3", and a nested object
        // keeps its braces.
        text += it.key() + QStringLiteral(": ") + (v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)) + QLatin1Char('\n');
    }
    // The extra newline ends the print with a blank line.
    return (text + QLatin1Char('\n')).toUtf8();
}

// The job goes to the agents before the request is stored. The reply's job_id is the id of the new
// print-requests row.
Reply keep(DevServer &server, qint64 envId, const QString &kind, const QJsonObject &body)
{
    Store &store = server.store();
    // A connected print agent gets the print as a job, as the real backend would hand it over.
    server.printAgents().sendJob(envId, {{QStringLiteral("type"), QStringLiteral("escpos_raw")},
                                         {QStringLiteral("data"), QString::fromLatin1(plainText(kind, body).toBase64())}});
    const QJsonObject row = store.table(kPrintRequests).insert({{QStringLiteral("environment_id"), envId},
                                                                {QStringLiteral("kind"), kind},
                                                                {QStringLiteral("body"), body},
                                                                {QStringLiteral("at"), nowText(store)}});
    return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("job_id"), idOf(row)}});
}

// Copies must be a JSON number that intOf turns into a whole number from 1 to kMaxCopies; a
// missing value, a string such as "3" and 0 are all refused.
std::optional<qint64> copiesOf(const QJsonValue &v)
{
    const auto n = v.isDouble() ? intOf(v) : std::nullopt;
    if (!n || *n < 1 || *n > kMaxCopies)
        return std::nullopt;
    return n;
}

// Checks only the JSON type: an empty string passes, so callers that need content test it
// separately.
bool isText(const QJsonObject &body, const char *key)
{
    return body.value(QLatin1String(key)).isString();
}

// A printer's address on the venue's network: an IPv4 address or a host name.
bool isHost(const QString &host)
{
    // Host names are dot-separated labels of 1 to 63 letters, digits or hyphens, each starting
    // with a letter or digit. The 253-character cap on the whole name is checked first, and
    // anything QHostAddress can parse is accepted as well.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*$"));
    if (host.size() > 253)
        return false;
    QHostAddress address;
    return address.setAddress(host) || name.match(host).hasMatch();
}

// A whole number of the printer configuration: its key, the words a person reads for it, its range
// and its unit ("" for none).
struct Limite {
    const char *key;
    const char *nome;
    qint64 min;
    qint64 max;
    const char *unita;
};

// Leaves out an absent key, so a PUT changes only what it sends. A present value must be a JSON
// number that intOf makes whole and within min..max, and is then written to out. A wrong value
// gives a 400 built from the Limite, such as "Porta: da 1 a 65535" with no unit or "Larghezza
// carta: da 20 a 120 mm".
std::optional<Reply> intInRange(const QJsonObject &body, const Limite &limite, QJsonObject &out)
{
    const QLatin1String key(limite.key);
    const QJsonValue v = body.value(key);
    if (v.isUndefined())
        return std::nullopt;
    const auto n = v.isDouble() ? intOf(v) : std::nullopt;
    if (!n || *n < limite.min || *n > limite.max) {
        const QString unita = QString::fromUtf8(limite.unita);
        return badRequest(QStringLiteral("%1: da %2 a %3%4")
                              .arg(QString::fromUtf8(limite.nome))
                              .arg(limite.min)
                              .arg(limite.max)
                              .arg(unita.isEmpty() ? QString() : u' ' + unita));
    }
    out.insert(QLatin1String(key), *n);
    return std::nullopt;
}

void registerLabelPrintRoutes(DevServer &server)
{
    Store &store = server.store();

    // Body checks come before the connection check, so a malformed label gets 400 even when no
    // printer is set up. Here the product name must be non-blank after trimming, qr_data a
    // non-empty string and expiry_date a string, and copies is required.
    server.route(QStringLiteral("POST"), QStringLiteral("/print/label/lot-qr"), DevServer::Access::Environment, [&server, &store](Request &request) {
        const QJsonObject body = request.jsonObject();
        if (!isText(body, "product_name") || body.value(QStringLiteral("product_name")).toString().trimmed().isEmpty()
            || !isText(body, "qr_data") || body.value(QStringLiteral("qr_data")).toString().isEmpty() || !isText(body, "expiry_date"))
            return badRequest(QStringLiteral("Etichetta incompleta: servono prodotto, QR e scadenza."));
        if (!copiesOf(body.value(QStringLiteral("copies"))))
            return badRequest(QStringLiteral("Copie non valide: da 1 a %1.").arg(kMaxCopies));
        if (auto refused = refuseUnlessConnected(store, *request.envId))
            return *refused;
        return keep(server, *request.envId, QStringLiteral("lot-qr"), body);
    });

    // Title and body may be empty strings; copies is optional here but checked when present.
    server.route(QStringLiteral("POST"), QStringLiteral("/print/label/custom"), DevServer::Access::Environment, [&server, &store](Request &request) {
        const QJsonObject body = request.jsonObject();
        if (!isText(body, "title") || !isText(body, "body"))
            return badRequest(QStringLiteral("Etichetta incompleta: servono titolo e testo."));
        const QJsonValue copies = body.value(QStringLiteral("copies"));
        if (!copies.isUndefined() && !copiesOf(copies))
            return badRequest(QStringLiteral("Copie non valide: da 1 a %1.").arg(kMaxCopies));
        if (auto refused = refuseUnlessConnected(store, *request.envId))
            return *refused;
        return keep(server, *request.envId, QStringLiteral("custom"), body);
    });

    // The number of copies travels as "quantity" here.
    server.route(QStringLiteral("POST"), QStringLiteral("/print/label/expiry"), DevServer::Access::Environment, [&server, &store](Request &request) {
        const QJsonObject body = request.jsonObject();
        if (!isText(body, "product_name") || body.value(QStringLiteral("product_name")).toString().trimmed().isEmpty()
            || !isText(body, "expiry_date"))
            return badRequest(QStringLiteral("Etichetta incompleta: servono prodotto e scadenza."));
        // quantity is required here, unlike the optional copies of a custom label.
        if (!copiesOf(body.value(QStringLiteral("quantity"))))
            return badRequest(QStringLiteral("Copie non valide: da 1 a %1.").arg(kMaxCopies));
        if (auto refused = refuseUnlessConnected(store, *request.envId))
            return *refused;
        return keep(server, *request.envId, QStringLiteral("expiry"), body);
    });
}

void registerPrinterRoutes(DevServer &server)
{
    Store &store = server.store();

    // Open to any member of the environment; defaults fill in when nothing is saved.
    server.route(QStringLiteral("GET"), QStringLiteral("/print/printer-config"), DevServer::Access::Environment, [&server, &store](Request &request) {
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("config"), configJson(configRow(store, *request.envId))}});
    });

    server.route(QStringLiteral("PUT"), QStringLiteral("/print/printer-config"), DevServer::Access::Environment, [&server, &store](Request &request) {
        // Only managers may change the printer. Each field is optional, and all are validated
        // before anything is written, so one bad field leaves the stored configuration as it was.
        if (auto refused = managerOnly(store, request))
            return *refused;
        const QJsonObject body = request.jsonObject();
        QJsonObject changes;
        const QJsonValue host = body.value(QStringLiteral("printer_host"));
        if (!host.isUndefined()) {
            // The host is trimmed before checking. An empty host is accepted and stored, after
            // which every print is refused by refuseUnlessConnected until a host is set again.
            const QString text = host.toString().trimmed();
            if (!host.isString() || (!text.isEmpty() && !isHost(text)))
                return badRequest(QStringLiteral("Indirizzo della stampante non valido."));
            changes.insert(QStringLiteral("printer_host"), text);
        }
        const QJsonValue language = body.value(QStringLiteral("language"));
        if (!language.isUndefined()) {
            // A non-string language becomes an empty string here and is refused like an unknown
            // one.
            if (!kLanguages.contains(language.toString()))
                return badRequest(QStringLiteral("Linguaggio della stampante non valido."));
            changes.insert(QStringLiteral("language"), language);
        }
        static constexpr Limite kLimiti[] = {{"printer_port", "Porta", 1, 65535, ""},
                                             {"width_mm", "Larghezza carta", 20, 120, "mm"},
                                             {"label_width_mm", "Larghezza etichetta", 10, 120, "mm"},
                                             {"label_height_mm", "Altezza etichetta", 10, 200, "mm"},
                                             {"label_gap_mm", "Gap fra le etichette", 0, 20, "mm"}};
        // The first field out of range stops the loop and its error is returned.
        for (const Limite &limite : kLimiti) {
            if (auto refused = intInRange(body, limite, changes))
                return *refused;
        }
        // The first save for an environment inserts the row with its environment_id; later saves
        // update only the fields in changes and leave the rest as stored.
        const QJsonObject row = configRow(store, *request.envId);
        if (row.isEmpty()) {
            changes.insert(QStringLiteral("environment_id"), *request.envId);
            store.table(kPrinterConfig).insert(changes);
        } else {
            store.table(kPrinterConfig).update(idOf(row), changes);
        }
        // The reply reads the row back through configJson, so it shows defaults for fields never
        // set.
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("config"), configJson(configRow(store, *request.envId))}});
    });

    // Sent to the printer through the agent: it takes the new address after a restart.
    server.route(QStringLiteral("POST"), QStringLiteral("/print/set-printer-network"), DevServer::Access::Environment, [&server, &store](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        const QJsonObject body = request.jsonObject();
        const QString ip = body.value(QStringLiteral("ip")).toString().trimmed();
        QHostAddress address;
        // Only an IPv4 address is accepted here, a narrower rule than isHost applies to
        // printer_host.
        if (!address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol)
            return badRequest(QStringLiteral("Indirizzo IP non valido."));
        if (auto refused = refuseUnlessConnected(store, *request.envId))
            return *refused;
        // The job carries the whole body, ip included, and the stored host is replaced only after
        // it has been sent. The update can take idOf(configRow(...)) without checking for an empty
        // row because refuseUnlessConnected has just required a row with a host.
        const Reply reply = keep(server, *request.envId, QStringLiteral("set-printer-network"), body);
        store.table(kPrinterConfig).update(idOf(configRow(store, *request.envId)), {{QStringLiteral("printer_host"), ip}});
        return reply;
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/print/calibrate"), DevServer::Access::Environment, [&server, &store](Request &request) {
        if (auto refused = managerOnly(store, request))
            return *refused;
        if (auto refused = refuseUnlessConnected(store, *request.envId))
            return *refused;
        // An empty body makes the print only the [calibrate] header and a blank line.
        return keep(server, *request.envId, QStringLiteral("calibrate"), QJsonObject());
    });
}

} // namespace

void registerPrintRoutes(DevServer &server)
{
    // Label routes first, then the printer configuration routes.
    registerLabelPrintRoutes(server);
    registerPrinterRoutes(server);
}

} // namespace devserver
