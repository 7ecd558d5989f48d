/*
 * Serves the HTTP routes for goods deliveries and suppliers, each scoped to the environment of the
 * request. A delivery POST checks every line first. It then stores the note, turns each accepted
 * line into an active stock item with a fresh QR token, and gathers the refused lines into one
 * open non-conformity. The supplier routes create, edit, archive and read suppliers, and they
 * refuse a VAT number that another supplier in the same environment already holds. Every supplier
 * is returned with counts of its active stock and its notes. Each handler captures the server's
 * store by reference, so the store must outlive the registered routes.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

namespace devserver {

using namespace daily;

namespace {

// Store table names for suppliers and delivery notes.
const QString kSuppliers = QStringLiteral("fornitori");
const QString kNotes = QStringLiteral("ricevimenti");
// Cap for the list route; notesOf sorts newest first, so mid(0, 50) keeps the 50 most recent
// notes.
constexpr int kRecentNotes = 50;

// Maps each accepted return-reason code to the label written into the non-conformity description;
// readLines refuses any non-empty reso that is not one of these five keys.
const QHash<QString, QString> &reasonLabels()
{
    // A function-local static, built once on the first call and shared by every caller.
    static const QHash<QString, QString> labels{
        {QStringLiteral("danneggiato"), QStringLiteral("Rotto o danneggiato")},
        {QStringLiteral("temperatura"), QStringLiteral("Temperatura non conforme")},
        {QStringLiteral("scadenza"), QStringLiteral("Scaduto o scadenza troppo vicina")},
        {QStringLiteral("etichetta"), QStringLiteral("Etichetta mancante o sbagliata")},
        {QStringLiteral("altro"), QStringLiteral("Altro")},
    };
    return labels;
}

// 128 random bits in URL-safe base64 without padding.
QString newQrToken()
{
    // 16 bytes give 128 bits; in base64 that is 22 characters once the two trailing '=' are
    // dropped.
    QByteArray bits(16, '\0');
    QRandomGenerator::system()->generate(bits.begin(), bits.end());
    return QString::fromLatin1(bits.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Upper case, letters and digits only, without a leading "IT".
QString cleanVat(const QString &text)
{
    // Only ASCII letters and digits survive, so " it 01-23 " becomes "IT0123" and then "0123"; a
    // foreign prefix such as "DE" is kept.
    QString out;
    for (const QChar c : text.toUpper()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            out.append(c);
    }
    return out.startsWith(QLatin1String("IT")) ? out.mid(2) : out;
}

// "2,5" or "2.5"; none for anything else.
QJsonValue quantityOf(const QString &text)
{
    bool ok = false;
    const double value = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
    return ok && value >= 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

bool isActiveStock(const QJsonObject &item)
{
    // toString's default applies when status is missing or not a string, so such rows count as
    // active.
    return item.value(QStringLiteral("status")).toString(QStringLiteral("active")) == QLatin1String("active");
}

bool isActiveSupplier(const QJsonObject &supplier)
{
    // A missing or non-boolean attivo counts as active, so only an explicit false archives a
    // supplier.
    return supplier.value(QStringLiteral("attivo")).toBool(true);
}

// created_at is compared as a plain string, so the order is chronological only while every stamp
// shares one fixed-width format.
QList<QJsonObject> notesOf(Store &store, qint64 envId, const Keep &keep = {})
{
    QList<QJsonObject> notes = rowsOf(store, kNotes, envId, keep);
    sortBy(notes, [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("created_at")).toString() > b.value(QStringLiteral("created_at")).toString();
    });
    return notes;
}

QJsonObject noteJson(const QJsonObject &note)
{
    // righe_json, the full stored lines, is removed from note replies; the count stays in righe.
    QJsonObject out = publicJson(note);
    out.remove(QStringLiteral("righe_json"));
    return out;
}

// The supplier as the client reads it, with its products in stock and its last delivery note.
QJsonObject supplierJson(Store &store, const QJsonObject &supplier)
{
    // The environment is read from the supplier row itself, with 0 when the row has none.
    const qint64 envId = intOf(supplier.value(QStringLiteral("environment_id"))).value_or(0);
    const qint64 id = idOf(supplier);
    // intOf yields an optional, and comparing it with id is false when it is empty, so rows with a
    // null fornitore_id never match.
    const auto ofSupplier = [id](const QJsonObject &row) { return intOf(row.value(QStringLiteral("fornitore_id"))) == id; };
    const auto products = rowsOf(store, kStock, envId, [&](const QJsonObject &item) { return ofSupplier(item) && isActiveStock(item); });
    const auto notes = notesOf(store, envId, ofSupplier);
    QJsonObject out = publicJson(supplier);
    out.insert(QStringLiteral("prodotti_attivi"), products.size());
    out.insert(QStringLiteral("bolle"), notes.size());
    // The notes are already sorted newest first, so first() is the latest delivery.
    out.insert(QStringLiteral("ultima_bolla"), notes.isEmpty() ? QJsonValue(QJsonValue::Null) : notes.first().value(QStringLiteral("created_at")));
    return out;
}

// vat must already be cleaned; an empty VAT never conflicts, so any number of suppliers may have
// none. Archived suppliers are searched too. The PUT route passes the edited supplier's id as
// except so that it does not clash with itself.
std::optional<QJsonObject> supplierWithVat(Store &store, qint64 envId, const QString &vat, qint64 except = 0)
{
    if (vat.isEmpty())
        return std::nullopt;
    const auto same = rowsOf(store, kSuppliers, envId, [&](const QJsonObject &s) {
        return idOf(s) != except && cleanVat(s.value(QStringLiteral("partita_iva")).toString()) == vat;
    });
    if (same.isEmpty())
        return std::nullopt;
    return same.first();
}

// The six fields of a supplier, trimmed; an error reply when one is not a text or the name is missing.
std::optional<Reply> readSupplier(const QJsonObject &body, QJsonObject &fields)
{
    // Each of the six keys is always inserted, with missing or null values as empty text, so a PUT
    // through this helper sets every omitted field to empty.
    for (const char *key : {"nome", "partita_iva", "indirizzo", "telefono", "email", "note"}) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return badRequest(QStringLiteral("Il campo \"%1\" non è un testo.").arg(QLatin1String(key)));
        fields.insert(QLatin1String(key), value.toString().trimmed());
    }
    // The name is checked after trimming and needs at least two characters; "A" or "  " is
    // refused.
    if (fields.value(QStringLiteral("nome")).toString().size() < 2)
        return badRequest(QStringLiteral("Serve il nome del fornitore."));
    // The VAT is stored already cleaned, so duplicate checks compare one form on both sides.
    fields.insert(QStringLiteral("partita_iva"), cleanVat(fields.value(QStringLiteral("partita_iva")).toString()));
    return std::nullopt;
}

// The stand-in's own registry: a few VAT numbers it knows.
QJsonObject registryAnswer(const QString &vat)
{
    struct Company {
        const char *vat;
        const char *name;
        const char *address;
        const char *cap;
        const char *city;
        const char *province;
    };
    static const Company companies[] = {
        {"12345678903", "CASEIFICIO VALLE VERDE SRL", "VIA DEI PASCOLI 12", "37100", "VERONA", "VR"},
        {"01234567897", "ORTOFRUTTA SOLE DI SICILIA SAS", "CONTRADA FAVARA 3", "97100", "RAGUSA", "RG"},
    };
    // An exact match on the cleaned number returns the full company record with trovata true.
    for (const Company &c : companies) {
        if (vat == QLatin1String(c.vat)) {
            return {{QStringLiteral("trovata"), true},
                    {QStringLiteral("ragione_sociale"), QString::fromUtf8(c.name)},
                    {QStringLiteral("indirizzo"), QString::fromUtf8(c.address)},
                    {QStringLiteral("cap"), QString::fromUtf8(c.cap)},
                    {QStringLiteral("citta"), QString::fromUtf8(c.city)},
                    {QStringLiteral("provincia"), QString::fromUtf8(c.province)}};
        }
    }
    // Unknown numbers are split by format: anything that is not exactly 11 digits gets an
    // explanatory messaggio.
    static const QRegularExpression elevenDigits(QStringLiteral("^[0-9]{11}$"));
    if (!elevenDigits.match(vat).hasMatch())
        return {{QStringLiteral("trovata"), false}, {QStringLiteral("messaggio"), QStringLiteral("Non è una partita IVA italiana.")}};
    // A number the registry does not know: the client shows its own sentence.
    return {{QStringLiteral("trovata"), false}};
}

// A line as read from the body: the raw object, the trimmed product name and the raw return
// reason, where an empty reso means the goods are accepted into stock.
struct Line {
    QJsonObject json;
    QString prodotto;
    QString reso;
};

// Checks every line before anything is recorded.
std::optional<Reply> readLines(const QJsonValue &value, QList<Line> &lines)
{
    // A missing field, a non-array value or an empty array are all refused before anything is
    // looked at.
    if (!value.isArray() || value.toArray().isEmpty())
        return badRequest(QStringLiteral("Nessuna riga da registrare."));
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isObject())
            return badRequest(QStringLiteral("Riga della bolla non valida."));
        // reso is not trimmed, so " altro" fails the lookup against reasonLabels.
        Line line{v.toObject(), v.toObject().value(QStringLiteral("prodotto")).toString().trimmed(),
                  v.toObject().value(QStringLiteral("reso")).toString()};
        if (line.prodotto.isEmpty())
            return badRequest(QStringLiteral("Una riga non ha il nome del prodotto."));
        if (!line.reso.isEmpty() && !reasonLabels().contains(line.reso))
            return badRequest(QStringLiteral("Motivo del reso non valido: «%1».").arg(line.reso));
        // An expiry date is required only for accepted lines; returned goods may lack one.
        // registerDelivery relies on this check when it dereferences dateOf.
        if (line.reso.isEmpty() && !dateOf(line.json.value(QStringLiteral("scadenza"))))
            return badRequest(QStringLiteral("Manca la scadenza di «%1».").arg(line.prodotto));
        // A quantity is none or a number above zero: anything else would be stored as none.
        const QString quantity = line.json.value(QStringLiteral("quantita")).toString().trimmed();
        if (!quantity.isEmpty()) {
            bool ok = false;
            const double value = QString(quantity).replace(u',', u'.').toDouble(&ok);
            if (!ok || !std::isfinite(value) || value <= 0)
                return badRequest(QStringLiteral("La quantità di «%1» non va: serve un numero maggiore di zero.").arg(line.prodotto));
        }
        // Any refusal returns before the caller writes anything, so an invalid line leaves no
        // partial delivery behind.
        lines.append(line);
    }
    return std::nullopt;
}

QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

QJsonValue textOrNull(const QString &s)
{
    // Empty text is stored as JSON null rather than "".
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// Stores the supplier reactivation, the note, one stock item per accepted line and at most one
// non-conformity, then replies with all of them.
Reply registerDelivery(Store &store, Request &request)
{
    const qint64 envId = *request.envId;
    const QJsonObject body = request.jsonObject();
    QString supplierName = body.value(QStringLiteral("fornitore")).toString().trimmed();
    QJsonValue supplierId(QJsonValue::Null);
    // An explicit fornitore_id must name a supplier of this environment; a non-integer or unknown
    // id gives 404 before the note is written.
    if (body.contains(QStringLiteral("fornitore_id")) && !body.value(QStringLiteral("fornitore_id")).isNull()) {
        const auto id = intOf(body.value(QStringLiteral("fornitore_id")));
        const auto supplier = id ? rowOf(store, kSuppliers, envId, *id) : std::nullopt;
        if (!supplier)
            return notFound(QStringLiteral("Fornitore non trovato."));
        supplierId = *id;
        // A supplier name given in the body wins over the stored one.
        if (supplierName.isEmpty())
            supplierName = supplier->value(QStringLiteral("nome")).toString();
        // A delivery from an archived supplier brings it back.
        if (!isActiveSupplier(*supplier))
            store.table(kSuppliers).update(*id, {{QStringLiteral("attivo"), true}});
    }
    QJsonValue noteDate(QJsonValue::Null);
    // An absent data_bolla is stored as null; a present but unreadable one is refused.
    if (body.contains(QStringLiteral("data_bolla"))) {
        const auto day = dateOf(body.value(QStringLiteral("data_bolla")));
        if (!day)
            return badRequest(QStringLiteral("Data della bolla non valida."));
        noteDate = dateText(*day);
    }
    QList<Line> lines;
    if (auto refused = readLines(body.value(QStringLiteral("righe")), lines))
        return *refused;

    const QString by = userName(store, request);
    const QString now = nowText(store);
    QJsonArray lineList;
    for (const Line &line : lines)
        lineList.append(line.json);
    // The note is inserted before the stock items so that its id can go into each item's
    // ricevimento_id.
    const QJsonObject note = store.table(kNotes).insert({
        {QStringLiteral("environment_id"), envId},
        {QStringLiteral("fornitore"), supplierName},
        {QStringLiteral("fornitore_id"), supplierId},
        {QStringLiteral("numero_bolla"), body.value(QStringLiteral("numero_bolla")).toString().trimmed()},
        {QStringLiteral("data_bolla"), noteDate},
        {QStringLiteral("note"), textOrNull(body.value(QStringLiteral("note")).toString())},
        {QStringLiteral("righe"), lines.size()},
        {QStringLiteral("righe_json"), lineList},
        {QStringLiteral("operator_name"), by},
        {QStringLiteral("created_at"), now},
    });

    QJsonArray products;
    QJsonArray returns;
    QStringList returned;
    for (const Line &line : lines) {
        const QJsonObject &l = line.json;
        // Returned lines go only into resi and the non-conformity text, never into stock.
        if (!line.reso.isEmpty()) {
            QJsonObject entry{{QStringLiteral("prodotto"), line.prodotto},
                              {QStringLiteral("quantita"), text(l, "quantita")},
                              {QStringLiteral("unita"), text(l, "unita")},
                              {QStringLiteral("lotto"), text(l, "lotto")},
                              {QStringLiteral("reso"), line.reso},
                              {QStringLiteral("nota_reso"), text(l, "nota_reso")}};
            returns.append(entry);
            const QString noteText = text(l, "nota_reso").trimmed();
            // Example: "Latte (Temperatura non conforme: 9 gradi)", or "Latte (Altro)" when
            // nota_reso is blank.
            returned.append(QStringLiteral("%1 (%2%3)").arg(line.prodotto, reasonLabels().value(line.reso),
                                                            noteText.isEmpty() ? QString() : QStringLiteral(": ") + noteText));
            continue;
        }
        // The same number or null starts both lot_quantita and lot_residuo, so a new lot begins
        // untouched.
        const QJsonValue quantity = quantityOf(text(l, "quantita"));
        const QJsonObject item = store.table(kStock).insert({
            {QStringLiteral("environment_id"), envId},
            {QStringLiteral("product_name"), line.prodotto},
            {QStringLiteral("product_type"), QStringLiteral("finito")},
            {QStringLiteral("batch_code"), textOrNull(text(l, "lotto").trimmed())},
            {QStringLiteral("expiry_date"), dateText(*dateOf(l.value(QStringLiteral("scadenza"))))},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("qr_token"), newQrToken()},
            {QStringLiteral("lot_quantita"), quantity},
            {QStringLiteral("lot_residuo"), quantity},
            {QStringLiteral("lot_unita"), textOrNull(text(l, "unita"))},
            {QStringLiteral("pezzi"), textOrNull(text(l, "pezzi"))},
            {QStringLiteral("fractions_count"), 0},
            {QStringLiteral("porzioni_attive"), 0},
            {QStringLiteral("fornitore_id"), supplierId},
            {QStringLiteral("fornitore_nome"), textOrNull(supplierName)},
            {QStringLiteral("ricevimento_id"), idOf(note)},
            {QStringLiteral("operator_name"), by},
            {QStringLiteral("created_at"), now},
        });
        products.append(publicJson(item));
    }

    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("ricevimento"), noteJson(note)},
                       {QStringLiteral("prodotti"), products},
                       {QStringLiteral("resi"), returns}};
    // All returned lines of one delivery share a single non-conformity, with their descriptions
    // joined by "; ".
    if (!returned.isEmpty()) {
        const QJsonObject nc = store.table(kNonConformita).insert({
            {QStringLiteral("environment_id"), envId},
            {QStringLiteral("title"), supplierName.isEmpty() ? QStringLiteral("Reso al fornitore")
                                                             : QStringLiteral("Reso al fornitore: ") + supplierName},
            {QStringLiteral("description"), QStringLiteral("Merce resa alla consegna: %1.").arg(returned.join(QStringLiteral("; ")))},
            {QStringLiteral("severity"), QStringLiteral("media")},
            {QStringLiteral("status"), QStringLiteral("aperta")},
            {QStringLiteral("azione_correttiva"), QJsonValue::Null},
            {QStringLiteral("operator_name"), by},
            {QStringLiteral("created_at"), now},
            {QStringLiteral("resolved_at"), QJsonValue::Null},
            {QStringLiteral("photo_urls_json"), QJsonArray()},
            {QStringLiteral("source"), QStringLiteral("ricevimento")},
            {QStringLiteral("ricevimento_id"), idOf(note)},
        });
        // The client receives the id of the new non-conformity alongside the delivery.
        answer.insert(QStringLiteral("non_conformita_id"), idOf(nc));
    }
    return Reply::ok(answer);
}

} // namespace

void registerRicevimentoRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString suppliers = QStringLiteral("/haccp/fornitori");

    // Records a delivery note; see registerDelivery.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/ricevimenti"), DevServer::Access::Environment,
                 [&store](Request &request) { return registerDelivery(store, request); });

    // The recent delivery notes, newest first.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/ricevimenti"), DevServer::Access::Environment, [&store](Request &request) {
        QJsonArray list;
        // mid(0, kRecentNotes) returns the whole list when there are fewer notes than the cap.
        for (const QJsonObject &note : notesOf(store, *request.envId).mid(0, kRecentNotes))
            list.append(noteJson(note));
        return Reply::ok({{QStringLiteral("ricevimenti"), list}});
    });

    // Suppliers in use, by name.
    server.route(QStringLiteral("GET"), suppliers, DevServer::Access::Environment, [&store](Request &request) {
        // Archived suppliers are hidden here but remain reachable through GET /:id and still count
        // in VAT duplicate checks.
        QList<QJsonObject> rows = rowsOf(store, kSuppliers, *request.envId, isActiveSupplier);
        sortBy(rows, [](const QJsonObject &a, const QJsonObject &b) {
            // Sorting is case-insensitive, so "alfa" comes before "Beta".
            return a.value(QStringLiteral("nome")).toString().compare(b.value(QStringLiteral("nome")).toString(), Qt::CaseInsensitive) < 0;
        });
        QJsonArray list;
        for (const QJsonObject &row : rows)
            list.append(supplierJson(store, row));
        return Reply::ok({{QStringLiteral("fornitori"), list}});
    });

    // A VAT number already known answers 409 with the supplier that has it.
    server.route(QStringLiteral("POST"), suppliers, DevServer::Access::Environment, [&store](Request &request) {
        QJsonObject fields;
        if (auto refused = readSupplier(request.jsonObject(), fields))
            return *refused;
        // The check covers archived suppliers too, so an archived supplier's VAT still blocks a
        // new one.
        if (const auto existing = supplierWithVat(store, *request.envId, fields.value(QStringLiteral("partita_iva")).toString())) {
            Reply reply = Reply::error(409, QStringLiteral("Questa partita IVA è già di «%1».").arg(existing->value(QStringLiteral("nome")).toString()));
            // The error body is rebuilt with the existing supplier attached, so the client can
            // show it.
            QJsonObject body = reply.body.toObject();
            body.insert(QStringLiteral("fornitore"), supplierJson(store, *existing));
            reply.body = body;
            return reply;
        }
        // New suppliers always start active, and environment_id comes from the request rather than
        // the body.
        fields.insert(QStringLiteral("environment_id"), *request.envId);
        fields.insert(QStringLiteral("attivo"), true);
        fields.insert(QStringLiteral("created_at"), nowText(store));
        const QJsonObject row = store.table(kSuppliers).insert(fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("fornitore"), supplierJson(store, row)}});
    });

    server.route(QStringLiteral("PUT"), suppliers + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        // The supplier's existence in this environment is checked before the body, so an unknown
        // id gives 404 even when the body is also invalid.
        if (!id || !rowOf(store, kSuppliers, *request.envId, *id))
            return notFound(QStringLiteral("Fornitore non trovato."));
        QJsonObject fields;
        if (auto refused = readSupplier(request.jsonObject(), fields))
            return *refused;
        if (const auto other = supplierWithVat(store, *request.envId, fields.value(QStringLiteral("partita_iva")).toString(), *id))
            return Reply::error(409, QStringLiteral("Questa partita IVA è già di «%1».").arg(other->value(QStringLiteral("nome")).toString()));
        // The fields never include attivo, so editing an archived supplier leaves it archived.
        store.table(kSuppliers).update(*id, fields);
        // find is dereferenced because the row was confirmed to exist just above.
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("fornitore"), supplierJson(store, *store.table(kSuppliers).find(*id))}});
    });

    // Archived, never deleted: its notes and products stay linked to it.
    server.route(QStringLiteral("DELETE"), suppliers + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        // The role check comes before the lookup, so a non-manager is refused even for an unknown
        // id.
        if (auto refused = managerOnly(store, request))
            return *refused;
        const auto id = pathId(request);
        if (!id || !rowOf(store, kSuppliers, *request.envId, *id))
            return notFound(QStringLiteral("Fornitore non trovato."));
        // Only attivo changes, so a later delivery naming this supplier reactivates it.
        store.table(kSuppliers).update(*id, {{QStringLiteral("attivo"), false}});
        return Reply::ok({{QStringLiteral("ok"), true}});
    });

    server.route(QStringLiteral("GET"), suppliers + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        const auto supplier = id ? rowOf(store, kSuppliers, *request.envId, *id) : std::nullopt;
        if (!supplier)
            return notFound(QStringLiteral("Fornitore non trovato."));
        // Captures id by reference; id is known to be set here because the supplier was found.
        const auto ofSupplier = [&](const QJsonObject &row) { return intOf(row.value(QStringLiteral("fornitore_id"))) == *id; };
        QList<QJsonObject> stock = rowsOf(store, kStock, *request.envId, [&](const QJsonObject &item) { return ofSupplier(item) && isActiveStock(item); });
        sortBy(stock, [](const QJsonObject &a, const QJsonObject &b) {
            // Expiry dates are compared as strings, earliest first.
            return a.value(QStringLiteral("expiry_date")).toString() < b.value(QStringLiteral("expiry_date")).toString();
        });
        QJsonArray products;
        for (const QJsonObject &item : stock) {
            products.append(QJsonObject{{QStringLiteral("id"), idOf(item)},
                                        {QStringLiteral("product_name"), item.value(QStringLiteral("product_name"))},
                                        {QStringLiteral("batch_code"), item.value(QStringLiteral("batch_code"))},
                                        {QStringLiteral("expiry_date"), item.value(QStringLiteral("expiry_date"))},
                                        {QStringLiteral("qr_token"), item.value(QStringLiteral("qr_token"))}});
        }
        QJsonArray notes;
        // Every note of this supplier is listed, without the kRecentNotes cap.
        for (const QJsonObject &note : notesOf(store, *request.envId, ofSupplier))
            notes.append(noteJson(note));
        return Reply::ok({{QStringLiteral("fornitore"), supplierJson(store, *supplier)},
                          {QStringLiteral("prodotti"), products},
                          {QStringLiteral("bolle"), notes}});
    });

    // The lookup touches no stored data, so this handler captures nothing.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/partita-iva/:piva"), DevServer::Access::Environment, [](Request &request) {
        // The number is cleaned before use; "IT 123" becomes "123", which then fails the 11-digit
        // check in registryAnswer.
        const QString vat = cleanVat(request.params.value(QStringLiteral("piva")));
        if (vat.isEmpty())
            return badRequest(QStringLiteral("Partita IVA mancante."));
        return Reply::ok(registryAnswer(vat));
    });
}

} // namespace devserver
