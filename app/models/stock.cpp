/*
 * Reads stock records from backend JSON: expiry items, lots, quick labels with their defaults, and
 * recipes with their ingredients, which also write back through toJson. Most readers call the
 * json_read helpers key by key, while Lot::fromJson finds all its keys in one pass through a
 * per-thread table. Two free functions decide whether a unit counts pieces and whether a quantity
 * is used a part at a time. Several reads keep nothing and serve only to check their keys.
 */
#include "models/stock.h"

#include "models/json_read.h"

namespace haccp {

namespace {

bool isMeasured(const QString &unit)
{
    // Only these four exact lowercase spellings are measured; "KG" and "pz" are not.
    return unit == QLatin1String("kg") || unit == QLatin1String("g") || unit == QLatin1String("l")
        || unit == QLatin1String("ml");
}

std::optional<QString> nonBlank(std::optional<QString> s)
{
    // A text of only spaces becomes none; any other text is returned untouched, not trimmed.
    if (s && s->trimmed().isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

bool unitaAPezzi(const std::optional<QString> &unit)
{
    // No unit at all counts as pieces.
    return !unit || !isMeasured(*unit);
}

// For example, 0.5 kg, 2 pz and 1 kg give true; 1 pz, or 1 with no unit, gives false; and 0, a
// negative quantity or none gives false.
bool usoAPartiDi(const std::optional<double> &quantity, const std::optional<QString> &unit)
{
    if (!quantity || !(*quantity > 0))
        return false;
    // Any positive quantity other than exactly 1 is used in parts, whatever the unit.
    if (*quantity != 1.0)
        return true;
    // One piece is used whole; one kilogram or litre a part at a time.
    return !unitaAPezzi(unit);
}

// ---- ExpiryItem ----

ExpiryItem ExpiryItem::fromJson(const QJsonObject &json)
{
    ExpiryItem e;
    e.id = json::integerOrZero(json, QStringLiteral("id"));
    e.productName = json::text(json, QStringLiteral("product_name"));
    e.productType = json::text(json, QStringLiteral("product_type"), QStringLiteral("finito"));
    e.batchCode = json::textOpt(json, QStringLiteral("batch_code"));
    e.productionDate = json::calendarDate(json, QStringLiteral("production_date"));
    e.expiryDate = json::requiredCalendarDate(json, QStringLiteral("expiry_date"));
    e.ingredientsText = json::textOpt(json, QStringLiteral("ingredients_text"));
    e.photoUrl = json::textOpt(json, QStringLiteral("photo_url"));
    e.notes = json::textOpt(json, QStringLiteral("notes"));
    e.status = json::text(json, QStringLiteral("status"), QStringLiteral("active"));
    e.createdAt = json::strictInstant(json, QStringLiteral("created_at"));
    e.qrToken = json::textOpt(json, QStringLiteral("qr_token"));
    // value_or gives 0 fractions and 0 active portions when json::integer yields none, while
    // parent_item_id keeps none.
    e.fractionsCount = json::integer(json, QStringLiteral("fractions_count")).value_or(0);
    e.isFraction = json::trueOnly(json, QStringLiteral("is_fraction"));
    e.parentProductName = json::textOpt(json, QStringLiteral("parent_product_name"));
    e.lotQuantita = json::decimal(json, QStringLiteral("lot_quantita"));
    e.lotResiduo = json::decimal(json, QStringLiteral("lot_residuo"));
    e.lotUnita = json::textOpt(json, QStringLiteral("lot_unita"));
    e.porzioniAttive = json::integer(json, QStringLiteral("porzioni_attive")).value_or(0);
    e.parentItemId = json::integer(json, QStringLiteral("parent_item_id"));
    e.fornitoreNome = json::textOpt(json, QStringLiteral("fornitore_nome"));
    // Not kept, but of the wrong kind they make the item unreadable.
    json::textFormList(json, QStringLiteral("ingredient_photos_json"));
    json::checkTexts(json, {QLatin1StringView("operator_name"), QLatin1StringView("recipe_name")});
    return e;
}

qint64 ExpiryItem::daysToExpiry(const QDate &today) const
{
    // Whole days, counted by json::daysBetween from today to expiryDate.
    return json::daysBetween(today, expiryDate);
}

bool ExpiryItem::diviso() const
{
    // diviso needs active portions, while frazionato also accepts fractions. A consumed item with
    // 2 fractions and no active portions is frazionato but not diviso, and an item that is not
    // "consumed" is neither.
    return status == QLatin1String("consumed") && porzioniAttive > 0;
}

bool ExpiryItem::frazionato() const
{
    return status == QLatin1String("consumed") && (fractionsCount > 0 || porzioniAttive > 0);
}

// ---- Lot ----

Lot Lot::fromJson(const QJsonObject &json)
{
    // A lots tree holds thousands of lots: their fields are found in one pass. They are read in
    // the order the object keeps its keys, so that of two unreadable values the first is named.
    enum {
        // Each enumerator indexes the key at the same place in the first list below, so the two
        // must change together.
        ExpiryDate, ExpiryItemId, Id, ItemStatus, LotCode, Notes, ParentLotId, QrToken, Quantity, Residuo, Unit,
        CreatedAt
    };
    // Indexes the second list: keys read only to check them, none kept.
    enum { BatchCode, OperatorName, ProductName };
    // Built once per thread and reused by every call on that thread.
    static thread_local json::Keys keys(
        {QLatin1StringView("expiry_date"), QLatin1StringView("expiry_item_id"), QLatin1StringView("id"),
         QLatin1StringView("item_status"), QLatin1StringView("lot_code"), QLatin1StringView("notes"),
         QLatin1StringView("parent_lot_id"), QLatin1StringView("qr_token"), QLatin1StringView("quantity"),
         QLatin1StringView("residuo"), QLatin1StringView("unit"), QLatin1StringView("created_at")},
        {QLatin1StringView("batch_code"), QLatin1StringView("operator_name"), QLatin1StringView("product_name")});
    // One lookup finds every key, and the enumerators above then index the results.
    const auto f = keys.find(json);
    Lot l;
    // Not kept, but of the wrong kind they make the lot unreadable.
    f.checkText(BatchCode);
    l.expiryDate = f[ExpiryDate].calendarDate();
    l.expiryItemId = f[ExpiryItemId].integerOrZero();
    l.id = f[Id].integerOrZero();
    l.itemStatus = f[ItemStatus].textOpt();
    l.lotCode = f[LotCode].text();
    l.notes = f[Notes].textOpt();
    f.checkText(OperatorName);
    l.parentLotId = f[ParentLotId].integer();
    f.checkText(ProductName);
    l.qrToken = f[QrToken].text();
    l.quantity = f[Quantity].decimal();
    l.residuo = f[Residuo].decimal();
    // Passes "pz" as the default unit.
    l.unit = f[Unit].text(QStringLiteral("pz"));
    f[CreatedAt].checkInstant();
    // A lot with no readable residuo counts its whole quantity as left: quantity 5 and no residuo
    // give a residuo of 5. With neither, both stay none.
    if (!l.residuo)
        l.residuo = l.quantity;
    return l;
}

// ---- QuickLabel ----

QuickLabel QuickLabel::fromJson(const QJsonObject &json)
{
    QuickLabel q;
    q.id = json::integerOrZero(json, QStringLiteral("id"));
    q.type = json::text(json, QStringLiteral("type"), QStringLiteral("apertura"));
    q.name = json::text(json, QStringLiteral("name"));
    // The start is an instant turned into local time, while the expiry is a calendar date with no
    // time.
    q.startDate = json::strictInstant(json, QStringLiteral("start_date")).toLocalTime();
    q.expiryDate = json::requiredCalendarDate(json, QStringLiteral("expiry_date"));
    q.notes = json::textOpt(json, QStringLiteral("notes"));
    q.status = json::text(json, QStringLiteral("status"), QStringLiteral("active"));
    q.origineNome = json::textOpt(json, QStringLiteral("origine_nome"));
    // An origin lot of only spaces is stored as none.
    q.origineLotto = nonBlank(json::textOpt(json, QStringLiteral("origine_lotto")));
    q.origineQr = json::textOpt(json, QStringLiteral("origine_qr"));
    json::checkTexts(json, {QLatin1StringView("photo_url"), QLatin1StringView("removal_reason"),
                            QLatin1StringView("user_name")});
    // created_at is read strictly and dropped, as are photo_url, removal_reason and user_name
    // above.
    json::strictInstant(json, QStringLiteral("created_at"));
    return q;
}

QuickLabelDefault QuickLabelDefault::fromJson(const QJsonObject &json)
{
    QuickLabelDefault d;
    d.name = json::text(json, QStringLiteral("name"));
    // A default with no readable days gets 0.
    d.days = json::integer(json, QStringLiteral("days")).value_or(0);
    json::booleanOpt(json, QStringLiteral("is_custom"));
    return d;
}

// ---- recipes ----

RecipeIngredient RecipeIngredient::fromJson(const QJsonObject &json)
{
    RecipeIngredient i;
    i.name = json::text(json, QStringLiteral("name"));
    i.allergen = json::textOpt(json, QStringLiteral("allergen"));
    i.defaultDays = json::integer(json, QStringLiteral("default_days"));
    return i;
}

QJsonObject RecipeIngredient::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), name}};
    // Only the name and a set allergen are written; defaultDays never goes back.
    if (allergen)
        o.insert(QStringLiteral("allergen"), *allergen);
    return o;
}

Recipe Recipe::fromJson(const QJsonObject &json)
{
    Recipe r;
    r.id = json::integerOrZero(json, QStringLiteral("id"));
    r.name = json::text(json, QStringLiteral("name"));
    r.description = json::textOpt(json, QStringLiteral("description"));
    r.productType = json::text(json, QStringLiteral("product_type"), QStringLiteral("lavorato"));
    r.defaultExpiryDays = json::integer(json, QStringLiteral("default_expiry_days"));
    r.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    const QString key = QStringLiteral("ingredients");
    const QJsonArray list = json::list(json, key);
    // Ingredients keep the order of the list, and each element goes through json::objectAt with
    // the list's key.
    r.ingredients.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        r.ingredients.append(RecipeIngredient::fromJson(json::objectAt(list, i, key)));
    return r;
}

} // namespace haccp
