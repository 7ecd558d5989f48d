/*
 * Helpers shared by the stock routes, working on per-venue store tables for stock items, lots,
 * labels, non-conformities and the network printer. An item holds its lot's quantity and residue:
 * checkUse validates a use, applyUse subtracts it and marks the item consumed when nothing is
 * left, and removeItem retires an item, optionally with its active parts, and can open a
 * non-conformity. The JSON builders shape rows for replies, turning missing keys into explicit
 * nulls; itemJson and lotJson also give a row a QR token the first time it is read, which writes
 * to the store. Quantities are compared with a small slack so rounding leftovers count as zero.
 */
#include "stock_records.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <cmath>

namespace devserver::stock {

using namespace daily;

namespace {

// Item status key: missing or "active" means in stock, "consumed" and "removed" mean gone.
const QString kStatus = QStringLiteral("status");
// Quantities are compared with this slack, so that 0.1 + 0.2 taken off 0.3 leaves nothing.
constexpr double kSlack = 1e-9;

// The only removal reasons accepted through isRemovalReason.
const QStringList kRemovalReasons{QStringLiteral("expired"), QStringLiteral("damaged"), QStringLiteral("contaminated"),
                                  QStringLiteral("recall"), QStringLiteral("other")};

QString reasonText(const QString &reason)
{
    // Italian wording used in a non-conformity's description.
    static const QHash<QString, QString> texts{
        {QStringLiteral("expired"), QStringLiteral("scaduto")},
        {QStringLiteral("damaged"), QStringLiteral("danneggiato")},
        {QStringLiteral("contaminated"), QStringLiteral("contaminato")},
        {QStringLiteral("recall"), QStringLiteral("richiamo del produttore")},
        {QStringLiteral("other"), QStringLiteral("altro")},
    };
    // A reason not in the table is returned unchanged.
    return texts.value(reason, reason);
}

QJsonValue orNull(const QJsonValue &v)
{
    // Makes a missing key appear as an explicit null in replies instead of being left out.
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

} // namespace

QString newQrToken()
{
    // 16 bytes from the system generator, encoded as URL-safe base64 without padding, give a
    // 22-character token.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenOf(Store &store, const QString &table, QJsonObject &row)
{
    // Tokens are assigned lazily: a row without one gets a new token on first use.
    QString token = row.value(QStringLiteral("qr_token")).toString();
    if (token.isEmpty()) {
        token = newQrToken();
        // Written into the caller's copy of the row as well as the store, so the reply built from
        // that copy shows it.
        row.insert(QStringLiteral("qr_token"), token);
        store.table(table).update(idOf(row), {{QStringLiteral("qr_token"), token}});
    }
    return token;
}

// ---- stock items ----

bool isActive(const QJsonObject &row)
{
    // A row without a status counts as active.
    return row.value(kStatus).toString(QStringLiteral("active")) == QLatin1String("active");
}

std::optional<qint64> daysLeft(const Store &store, const QJsonObject &row)
{
    // Returns none when the expiry date is missing or not a date.
    const auto expiry = dateOf(row.value(QStringLiteral("expiry_date")));
    if (!expiry)
        return std::nullopt;
    // Negative once expired: expiry on the 8th read on the 10th gives -2.
    return today(store).daysTo(*expiry);
}

QJsonObject itemJson(Store &store, qint64 envId, QJsonObject row)
{
    const qint64 id = idOf(row);
    // Ensures the item has a QR token before the reply is built.
    tokenOf(store, kItems, row);
    // Parts are the venue's items whose parent_item_id is this item's id.
    const auto parts = rowsOf(store, kItems, envId, [id](const QJsonObject &r) {
        return intOf(r.value(QStringLiteral("parent_item_id"))) == id;
    });
    // Counts only parts marked as portions that are still active.
    qint64 portions = 0;
    for (const QJsonObject &p : parts) {
        if (p.value(QStringLiteral("porzione")).toBool() && isActive(p))
            ++portions;
    }
    // fractions_count counts every part, whatever its status or kind.
    row.insert(QStringLiteral("fractions_count"), parts.size());
    row.insert(QStringLiteral("porzioni_attive"), portions);
    row.insert(QStringLiteral("is_fraction"), row.value(QStringLiteral("is_fraction")).toBool(false));
    const auto supplier = intOf(row.value(QStringLiteral("fornitore_id")));
    // The supplier name is added only when the supplier exists in the same venue.
    const auto supplierRow = supplier ? rowOf(store, kSuppliers, envId, *supplier) : std::nullopt;
    if (supplierRow)
        row.insert(QStringLiteral("fornitore_nome"), supplierRow->value(QStringLiteral("nome")));
    // These lot and origin fields are always present in the reply, null when unset.
    for (const char *key : {"lot_quantita", "lot_residuo", "lot_unita", "batch_code", "production_date", "notes"})
        row.insert(QLatin1String(key), orNull(row.value(QLatin1String(key))));
    return publicJson(row);
}

std::optional<QJsonObject> itemWithToken(Store &store, qint64 envId, const QString &token)
{
    // Looks the token up within the venue only; if several items share it, the first is used.
    const auto rows = rowsOf(store, kItems, envId, [&token](const QJsonObject &r) {
        return r.value(QStringLiteral("qr_token")).toString() == token;
    });
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Validates a use before applyUse; a returned reply is the error to send.
std::optional<Reply> checkUse(const QJsonObject &item, std::optional<double> quantity)
{
    const QString name = item.value(QStringLiteral("product_name")).toString();
    // A consumed or removed item is refused with 409, even when no quantity is given.
    if (!isActive(item))
        return Reply::error(409, QStringLiteral("%1 non è più disponibile.").arg(name));
    // No quantity means the whole item is used, so nothing more is checked.
    if (!quantity)
        return std::nullopt;
    // Written as a negated test so NaN is refused along with zero and negatives.
    if (!(*quantity > 0))
        return badRequest(QStringLiteral("La quantità deve essere maggiore di zero."));
    // Without a known residue there is no upper limit to check.
    const auto left = numberOf(item.value(QStringLiteral("lot_residuo")));
    // With 0.3 left, using 0.1 + 0.2 (just above 0.3 in doubles) still passes thanks to the slack.
    if (left && *quantity > *left + kSlack) {
        return badRequest(QStringLiteral("Di %1 restano solo %2 %3.")
                              .arg(name, QString::number(*left), item.value(QStringLiteral("lot_unita")).toString()));
    }
    return std::nullopt;
}

// Expects checkUse to have passed; records the use on the item and reports what is left.
Use applyUse(Store &store, const QJsonObject &item, std::optional<double> quantity, const QString &by)
{
    Use use;
    use.unita = item.value(QStringLiteral("lot_unita")).toString();
    const auto left = numberOf(item.value(QStringLiteral("lot_residuo")));
    QJsonObject changes;
    if (left && quantity) {
        // Clamped at zero, so a use within the slack never stores a negative residue.
        use.residuo = std::max(0.0, *left - *quantity);
        // A leftover below the slack is rounded to zero, which then finishes the item.
        if (use.residuo < kSlack)
            use.residuo = 0;
        changes.insert(QStringLiteral("lot_residuo"), use.residuo);
    }
    // Without a known residue, what is used is the whole item.
    use.finito = !left || !quantity || use.residuo == 0;
    if (use.finito) {
        changes.insert(kStatus, QStringLiteral("consumed"));
        changes.insert(QStringLiteral("consumed_at"), nowText(store));
        changes.insert(QStringLiteral("consumed_by"), by);
    }
    // Applies the residue and, when finished, the consumed fields in one update.
    store.table(kItems).update(idOf(item), changes);
    return use;
}

void removeItem(Store &store, qint64 envId, const QJsonObject &item, const QString &reason, const QString &notes,
                bool cascade, bool createNc, const QString &by)
{
    // One timestamp shared by the item and all parts removed with it.
    const QString now = nowText(store);
    QList<QJsonObject> removed{item};
    if (cascade) {
        // Parts of parts too.
        for (qsizetype i = 0; i < removed.size(); ++i) {
            const qint64 parent = idOf(removed.at(i));
            // Only active parts are taken; parts already consumed or removed keep their status.
            removed += rowsOf(store, kItems, envId, [parent](const QJsonObject &r) {
                return intOf(r.value(QStringLiteral("parent_item_id"))) == parent && isActive(r);
            });
        }
    }
    // The item itself is always marked removed, whatever its current status.
    for (const QJsonObject &row : removed) {
        store.table(kItems).update(idOf(row), {{kStatus, QStringLiteral("removed")},
                                               {QStringLiteral("removal_reason"), reason},
                                               {QStringLiteral("removal_notes"), notes},
                                               {QStringLiteral("removed_at"), now},
                                               {QStringLiteral("removed_by"), by}});
    }
    // The non-conformity is opened once, for the item, not for each part.
    if (createNc) {
        const QString name = item.value(QStringLiteral("product_name")).toString();
        // With reason expired, batch L12 and notes "odore" this gives "Prodotto eliminato
        // (scaduto), lotto L12: odore." once the period is added.
        QString description = QStringLiteral("Prodotto eliminato (%1)").arg(reasonText(reason));
        const QString batch = item.value(QStringLiteral("batch_code")).toString();
        if (!batch.isEmpty())
            description += QStringLiteral(", lotto %1").arg(batch);
        if (!notes.trimmed().isEmpty())
            description += QStringLiteral(": %1").arg(notes.trimmed());
        // Contamination and producer recalls open with severity alta, any other reason with media.
        openNonConformita(store, envId, QStringLiteral("Prodotto eliminato: %1").arg(name), description + u'.',
                          reason == QLatin1String("contaminated") || reason == QLatin1String("recall") ? QStringLiteral("alta")
                                                                                                      : QStringLiteral("media"),
                          by);
    }
}

// ---- lots ----

std::optional<QJsonObject> rootLotOf(Store &store, qint64 envId, qint64 itemId)
{
    // The lot tied to an item through expiry_item_id; if several match, the first is returned.
    const auto lots = rowsOf(store, kLots, envId, [itemId](const QJsonObject &l) {
        return intOf(l.value(QStringLiteral("expiry_item_id"))) == itemId;
    });
    if (lots.isEmpty())
        return std::nullopt;
    return lots.first();
}

QJsonObject lotJson(Store &store, qint64 envId, QJsonObject lot)
{
    // Assigns the lot's QR token if missing, as tokenOf does for items.
    tokenOf(store, kLots, lot);
    // A lot without an item id looks up id 0, which yields no item.
    const auto row = rowOf(store, kItems, envId, intOf(lot.value(QStringLiteral("expiry_item_id"))).value_or(0));
    // Going through itemJson gives access to porzioni_attive for the diviso flag below.
    const std::optional<QJsonObject> item = row ? std::optional<QJsonObject>(itemJson(store, envId, *row)) : std::nullopt;
    // What is left lives on the item, which uses and splits take it from.
    if (item) {
        lot.insert(QStringLiteral("quantity"), orNull(item->value(QStringLiteral("lot_quantita"))));
        lot.insert(QStringLiteral("residuo"), orNull(item->value(QStringLiteral("lot_residuo"))));
        // The unit defaults to pz when the item has none.
        lot.insert(QStringLiteral("unit"), item->value(QStringLiteral("lot_unita")).toString(QStringLiteral("pz")));
        lot.insert(QStringLiteral("product_name"), item->value(QStringLiteral("product_name")));
        lot.insert(QStringLiteral("product_type"), item->value(QStringLiteral("product_type")));
        lot.insert(QStringLiteral("batch_code"), orNull(item->value(QStringLiteral("batch_code"))));
        lot.insert(QStringLiteral("production_date"), orNull(item->value(QStringLiteral("production_date"))));
        lot.insert(QStringLiteral("expiry_date"), item->value(QStringLiteral("expiry_date")));
        lot.insert(QStringLiteral("item_status"), item->value(kStatus));
        lot.insert(QStringLiteral("item_removal_reason"), orNull(item->value(QStringLiteral("removal_reason"))));
        lot.insert(QStringLiteral("photo_url"), orNull(item->value(QStringLiteral("photo_url"))));
        lot.insert(QStringLiteral("ingredients_text"), orNull(item->value(QStringLiteral("ingredients_text"))));
        lot.insert(QStringLiteral("ingredient_photos_json"), item->value(QStringLiteral("ingredient_photos_json")).toArray());
        // A lot counts as split when its item is consumed and still has active portions.
        lot.insert(QStringLiteral("diviso"), item->value(kStatus).toString() == QLatin1String("consumed")
                                                 && item->value(QStringLiteral("porzioni_attive")).toInt() > 0);
    }
    // Lot fields kept present as nulls even when the lot has no item.
    lot.insert(QStringLiteral("parent_lot_id"), orNull(lot.value(QStringLiteral("parent_lot_id"))));
    lot.insert(QStringLiteral("notes"), orNull(lot.value(QStringLiteral("notes"))));
    return publicJson(lot);
}

QJsonObject lotEntry(Store &store, qint64 envId, const QJsonObject &lot)
{
    // A short lot summary taken from the full lot reply.
    const QJsonObject full = lotJson(store, envId, lot);
    QJsonObject entry;
    for (const char *key : {"id", "lot_code", "product_name", "batch_code", "quantity", "unit", "expiry_date", "item_status",
                            "qr_token"})
        entry.insert(QLatin1String(key), orNull(full.value(QLatin1String(key))));
    // status repeats item_status, so entries from lots and from items share the same keys.
    entry.insert(kStatus, orNull(full.value(QStringLiteral("item_status"))));
    return entry;
}

QJsonObject itemEntry(const QJsonObject &item)
{
    // Shapes an item like a lot entry, with the batch code standing in for lot_code.
    return {
        {QStringLiteral("id"), idOf(item)},
        {QStringLiteral("lot_code"), orNull(item.value(QStringLiteral("batch_code")))},
        {QStringLiteral("product_name"), item.value(QStringLiteral("product_name"))},
        {QStringLiteral("batch_code"), orNull(item.value(QStringLiteral("batch_code")))},
        {QStringLiteral("quantity"), orNull(item.value(QStringLiteral("lot_quantita")))},
        {QStringLiteral("unit"), orNull(item.value(QStringLiteral("lot_unita")))},
        {QStringLiteral("expiry_date"), item.value(QStringLiteral("expiry_date"))},
        {kStatus, item.value(kStatus)},
        {QStringLiteral("item_status"), item.value(kStatus)},
        {QStringLiteral("qr_token"), orNull(item.value(QStringLiteral("qr_token")))},
    };
}

// ---- labels ----

QJsonObject labelJson(QJsonObject row)
{
    // Optional label fields are kept present as nulls before publicJson.
    for (const char *key : {"notes", "photo_url", "removal_reason", "origine_nome", "origine_lotto", "origine_qr", "expiry_item_id"})
        row.insert(QLatin1String(key), orNull(row.value(QLatin1String(key))));
    return publicJson(row);
}

// ---- shared ----

bool isRemovalReason(const QString &reason)
{
    // Reasons are matched exactly, case included.
    return kRemovalReasons.contains(reason);
}

qint64 openNonConformita(Store &store, qint64 envId, const QString &title, const QString &description,
                         const QString &severity, const QString &by)
{
    // Opens a new non-conformity with no corrective action yet, marked as coming from stock.
    const QJsonObject nc = store.table(kNonConformita).insert({
        {QStringLiteral("environment_id"), envId},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("severity"), severity},
        {kStatus, QStringLiteral("aperta")},
        {QStringLiteral("azione_correttiva"), QJsonValue::Null},
        {QStringLiteral("operator_name"), by},
        {QStringLiteral("created_at"), nowText(store)},
        {QStringLiteral("resolved_at"), QJsonValue::Null},
        {QStringLiteral("photo_urls_json"), QJsonArray()},
        {QStringLiteral("source"), QStringLiteral("stock")},
    });
    // The new row's id, for callers that link it.
    return idOf(nc);
}

std::optional<double> numberOf(const QJsonValue &value)
{
    // NaN and infinities are refused along with non-numbers.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// ---- the network printer ----

QList<QJsonObject> printRequests(Store &store)
{
    // All print requests in the table, with no venue filter.
    return store.table(kPrintRequests).rows();
}

void setPrinterConnected(Store &store, qint64 envId, bool connected)
{
    // Keeps one printer row per venue: creates it on the first call, otherwise updates only the
    // connected flag.
    Table &table = store.table(kPrinterConfig);
    // If several rows exist for the venue, only the first is updated.
    const auto rows = rowsOf(store, kPrinterConfig, envId);
    if (rows.isEmpty())
        table.insert({{QStringLiteral("environment_id"), envId}, {QStringLiteral("collegata"), connected}});
    else
        table.update(idOf(rows.first()), {{QStringLiteral("collegata"), connected}});
}

} // namespace devserver::stock
