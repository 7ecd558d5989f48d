/*
 * Produces the HACCP register of one environment for a date range, both as JSON and as a CSV
 * download. Both routes read type, from and to through readPeriod. They then build only the
 * sections the type asks for (checklists, temperatures, expiry), where "all" asks for every one.
 * The JSON route returns each chosen section as an array. The CSV route hands the three lists to
 * csvOf, which writes one nine-cell line per row under a shared header: checklists first, then
 * temperatures, then expiry. Text cells pass through textCell, which quotes separators and line
 * breaks and prefixes formula-like text.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "routes.h"
#include "stock_records.h"

namespace devserver {

using namespace daily;

namespace {

// Validated query: type is one of the four accepted values, and from ≤ to with both days
// inclusive.
struct Period {
    QString type;
    QDate from;
    QDate to;
};

// period.type is assigned before it is checked, so after a refusal the struct holds partial
// values. Both callers return the refusal without reading period.
std::optional<Reply> readPeriod(const Request &request, Period &period)
{
    static const QStringList types{QStringLiteral("all"), QStringLiteral("checklists"), QStringLiteral("temperatures"),
                                   QStringLiteral("expiry")};
    // There is no default: an absent type reads as "" and is refused.
    period.type = request.queryValue(QStringLiteral("type"));
    if (!types.contains(period.type))
        return badRequest(QStringLiteral("Tipo di registrazione non valido."));
    const auto from = dateOf(request.queryValue(QStringLiteral("from")));
    const auto to = dateOf(request.queryValue(QStringLiteral("to")));
    // Both dates are required; dateOf yields nothing for absent or unreadable text.
    if (!from || !to)
        return badRequest(QStringLiteral("Indica le date di inizio e di fine."));
    // Equal dates are allowed and select a single day.
    if (*from > *to)
        return badRequest(QStringLiteral("La data di inizio è dopo quella di fine."));
    period.from = *from;
    period.to = *to;
    return std::nullopt;
}

bool wants(const Period &period, const char *type)
{
    // "all" matches every section; any other type matches only its own exact name.
    return period.type == QLatin1String("all") || period.type == QLatin1String(type);
}

bool within(const Period &period, const std::optional<QDate> &day)
{
    // Inclusive at both ends. A row without a readable date is never within the period.
    return day && *day >= period.from && *day <= period.to;
}

bool newerFirst(const QJsonObject &a, const QJsonObject &b, const QString &key)
{
    const QString at = a.value(key).toString();
    const QString bt = b.value(key).toString();
    // Newest first by string comparison. The higher id breaks ties, so rows with the same
    // timestamp come in a fixed order.
    return at != bt ? at > bt : idOf(a) > idOf(b);
}

QList<QJsonObject> checklistRows(Store &store, qint64 envId, const Period &period)
{
    // Only rows that are inForce and whose log_date falls in the period are kept.
    QList<QJsonObject> rows = rowsOf(store, kChecklists, envId, [&](const QJsonObject &l) {
        return inForce(l) && within(period, dateOf(l.value(QStringLiteral("log_date"))));
    });
    sortBy(rows, [](const QJsonObject &a, const QJsonObject &b) { return newerFirst(a, b, QStringLiteral("log_date")); });
    for (QJsonObject &row : rows) {
        row = publicJson(row);
        // Adds "title" as a copy of template_title; csvOf still reads template_title itself.
        row.insert(QStringLiteral("title"), row.value(QStringLiteral("template_title")));
    }
    return rows;
}

QList<QJsonObject> temperatureRows(Store &store, qint64 envId, const Period &period)
{
    QList<QJsonObject> rows = rowsOf(store, kReadings, envId, [&](const QJsonObject &r) {
        return inForce(r) && within(period, dateOf(r.value(QStringLiteral("log_date"))));
    });
    // Ordered by the log_time text rather than log_date, newest first, with id as the tie-break.
    sortBy(rows, [](const QJsonObject &a, const QJsonObject &b) { return newerFirst(a, b, QStringLiteral("log_time")); });
    for (QJsonObject &row : rows) {
        row = publicJson(row);
        // The register gives the time of day of a reading, as its export does.
        if (const auto at = instantOf(row.value(QStringLiteral("log_time"))))
            row.insert(QStringLiteral("log_time"), at->toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    }
    return rows;
}

// Products registered in the period (those without a registration time by their expiry).
QList<QJsonObject> expiryRows(Store &store, qint64 envId, const Period &period)
{
    // A product counts on the local date of its created_at. Only rows without a readable
    // created_at fall back to expiry_date. Unlike the other two sections, there is no inForce
    // filter here.
    QList<QJsonObject> rows = rowsOf(store, kStock, envId, [&](const QJsonObject &item) {
        const auto created = instantOf(item.value(QStringLiteral("created_at")));
        return within(period, created ? std::optional<QDate>(created->toLocalTime().date())
                                      : dateOf(item.value(QStringLiteral("expiry_date"))));
    });
    // Soonest expiry first, comparing expiry_date as text.
    sortBy(rows, [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("expiry_date")).toString() < b.value(QStringLiteral("expiry_date")).toString();
    });
    QList<QJsonObject> out;
    for (QJsonObject item : rows) {
        // Rows loaded from demo data get their token here, so that every product opens.
        const QString token = stock::tokenOf(store, kStock, item);
        // Used up by being divided into parts: the parts carry on in stock.
        const qint64 id = idOf(item);
        // A consumed row is marked split ("diviso") only when some stock row in the environment
        // names it as parent_item_id. The whole stock table is scanned once for each consumed row.
        const bool split = item.value(QStringLiteral("status")).toString() == QLatin1String("consumed")
                           && !rowsOf(store, kStock, envId, [id](const QJsonObject &part) {
                                   return intOf(part.value(QStringLiteral("parent_item_id"))) == id;
                               }).isEmpty();
        // Each output row carries only these seven keys, and a missing status is reported as
        // "active".
        out.append({{QStringLiteral("id"), idOf(item)},
                    {QStringLiteral("qr_token"), token},
                    {QStringLiteral("product_name"), item.value(QStringLiteral("product_name"))},
                    {QStringLiteral("batch_code"), item.value(QStringLiteral("batch_code"))},
                    {QStringLiteral("expiry_date"), item.value(QStringLiteral("expiry_date"))},
                    {QStringLiteral("status"), item.value(QStringLiteral("status")).toString(QStringLiteral("active"))},
                    {QStringLiteral("diviso"), split}});
    }
    return out;
}

QJsonArray toArray(const QList<QJsonObject> &rows)
{
    QJsonArray out;
    for (const QJsonObject &row : rows)
        out.append(row);
    return out;
}

// ---- CSV ----

// A text cell. One that a spreadsheet would read as a formula gets a leading apostrophe, as
// spreadsheet makers advise; separators, quotes and line breaks are quoted.
QString textCell(const QString &text)
{
    // Examples: "=SUM(A1)" becomes "'=SUM(A1)"; "a;b" becomes "a;b" wrapped in quotes; an inner
    // `"` is doubled. The apostrophe is added before quoting, so "-1;2" becomes "'-1;2" wrapped in
    // quotes. Any text starting with '-' gets the apostrophe.
    QString cell = text;
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
        cell.prepend(u'\'');
    if (cell.contains(u';') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r'))
        cell = u'"' + QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return cell;
}

QString day(const QJsonValue &value)
{
    const auto date = dateOf(value);
    // Unreadable or absent dates give an empty cell.
    return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString timeOfDay(const QJsonValue &value)
{
    // Readable instants print as local HH:mm. Any other text keeps its first five characters, so
    // "14:30:00" gives "14:30" and an absent value gives "".
    if (const auto at = instantOf(value))
        return at->toLocalTime().toString(QStringLiteral("HH:mm"));
    return value.toString().left(5);
}

// "consumed" together with the "diviso" flag from expiryRows is shown as "Diviso". An unknown
// status is shown as its raw value.
QString statusLabel(const QJsonObject &row)
{
    static const QHash<QString, QString> labels{{QStringLiteral("active"), QStringLiteral("In magazzino")},
                                                {QStringLiteral("consumed"), QStringLiteral("Consumato")},
                                                {QStringLiteral("expired"), QStringLiteral("Scaduto")},
                                                {QStringLiteral("removed"), QStringLiteral("Rimosso")}};
    const QString status = row.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("consumed") && row.value(QStringLiteral("diviso")).toBool())
        return QStringLiteral("Diviso");
    return labels.value(status, status);
}

// Returns the outcome and writes the tick count through the out-parameter. With 2 of 5 items
// checked, ticks is "2 di 5" and the outcome is "Parziale", unless the status is "complete", which
// always wins. With none checked the outcome is "Non completata".
QString checklistOutcome(const QJsonObject &row, QString &ticks)
{
    const QJsonArray items = row.value(QStringLiteral("items_json")).toArray();
    const auto checked = std::count_if(items.begin(), items.end(), [](const QJsonValue &v) {
        return v.toObject().value(QStringLiteral("checked")).toBool();
    });
    ticks = QStringLiteral("%1 di %2").arg(qint64(checked)).arg(items.size());
    if (row.value(QStringLiteral("status")).toString() == QLatin1String("complete"))
        return QStringLiteral("Completata");
    return checked > 0 ? QStringLiteral("Parziale") : QStringLiteral("Non completata");
}

// Semicolon-separated to match the header. Every line has nine cells, with unused ones left empty.
// Lines are joined by CRLF, and a final CRLF closes the last line.
QByteArray csvOf(const QList<QJsonObject> &checklists, const QList<QJsonObject> &temperatures, const QList<QJsonObject> &expiry)
{
    QStringList lines{QStringLiteral("Tipo;Data;Ora;Voce;Valore;Esito;Operatore;Note;Rettifica")};
    auto line = [&](const QStringList &cells) { lines.append(cells.join(u';')); };
    // Every string field goes through textCell; a non-string value such as a number or null reads
    // as "".
    auto text = [](const QJsonObject &row, const char *key) { return textCell(row.value(QLatin1String(key)).toString()); };
    for (const QJsonObject &row : checklists) {
        QString ticks;
        const QString outcome = checklistOutcome(row, ticks);
        line({QStringLiteral("Pulizia"), day(row.value(QStringLiteral("log_date"))), QString(), text(row, "template_title"),
              textCell(ticks), outcome, text(row, "operator_name"), text(row, "notes"), text(row, "rectification_reason")});
    }
    for (const QJsonObject &row : temperatures) {
        // A number cell: the decimal comma of an Italian spreadsheet, never escaped.
        const QJsonValue t = row.value(QStringLiteral("temperature"));
        // A JSON number gets one decimal and a decimal comma: -18.46 becomes "-18,5" and 3 becomes
        // "3,0". Because it skips textCell, the leading minus gets no apostrophe. A non-number is
        // written as escaped text.
        const QString value = t.isDouble() ? QString::number(t.toDouble(), 'f', 1).replace(u'.', u',') : textCell(t.toString());
        // A missing or non-boolean in_range is shown as "Fuori limite".
        line({QStringLiteral("Temperatura"), day(row.value(QStringLiteral("log_date"))), timeOfDay(row.value(QStringLiteral("log_time"))),
              text(row, "point_name"), value,
              row.value(QStringLiteral("in_range")).toBool() ? QStringLiteral("Nei limiti") : QStringLiteral("Fuori limite"),
              text(row, "operator_name"), text(row, "notes"), text(row, "rectification_reason")});
    }
    for (const QJsonObject &row : expiry) {
        // For expiry rows, the batch code goes in the Valore column and the status label in Esito;
        // Ora, Operatore, Note and Rettifica stay empty.
        line({QStringLiteral("Scadenza"), day(row.value(QStringLiteral("expiry_date"))), QString(), text(row, "product_name"),
              text(row, "batch_code"), textCell(statusLabel(row)), QString(), QString(),
              QString()});
    }
    // The byte order mark lets spreadsheets read the accents as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

} // namespace

void registerHistoryRoutes(DevServer &server)
{
    Store &store = server.store();

    // Only the sections asked for appear as keys. With type "checklists" the answer holds just
    // "checklists".
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/report"), DevServer::Access::Environment, [&store](Request &request) {
        Period period;
        if (auto refused = readPeriod(request, period))
            return *refused;
        const qint64 envId = *request.envId;
        QJsonObject answer;
        if (wants(period, "checklists"))
            answer.insert(QStringLiteral("checklists"), toArray(checklistRows(store, envId, period)));
        if (wants(period, "temperatures"))
            answer.insert(QStringLiteral("temperatures"), toArray(temperatureRows(store, envId, period)));
        if (wants(period, "expiry"))
            answer.insert(QStringLiteral("expiry"), toArray(expiryRows(store, envId, period)));
        return Reply::ok(answer);
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/export/csv"), DevServer::Access::Environment, [&store](Request &request) {
        Period period;
        if (auto refused = readPeriod(request, period))
            return *refused;
        const qint64 envId = *request.envId;
        Reply reply;
        // Sections not asked for are passed as empty lists, so the file still has the header and
        // holds only the chosen rows.
        reply.raw = csvOf(wants(period, "checklists") ? checklistRows(store, envId, period) : QList<QJsonObject>(),
                          wants(period, "temperatures") ? temperatureRows(store, envId, period) : QList<QJsonObject>(),
                          wants(period, "expiry") ? expiryRows(store, envId, period) : QList<QJsonObject>());
        // Built from the validated type and the two dates as yyyyMMdd, so it contains only
        // letters, digits, underscores and ".csv" and can be quoted as it is.
        const QString name = QStringLiteral("haccp_%1_%2_%3.csv")
                                 .arg(period.type, period.from.toString(QStringLiteral("yyyyMMdd")),
                                      period.to.toString(QStringLiteral("yyyyMMdd")));
        reply.headers = {{"Content-Type", "text/csv; charset=utf-8"},
                         {"Content-Disposition", "attachment; filename=\"" + name.toLatin1() + '"'}};
        return reply;
    });
}

} // namespace devserver
