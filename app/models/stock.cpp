#include "models/stock.h"

#include "models/json_read.h"

namespace haccp {

namespace {

bool isMeasured(const QString &unit)
{
    return unit == QLatin1String("kg") || unit == QLatin1String("g") || unit == QLatin1String("l")
        || unit == QLatin1String("ml");
}

std::optional<QString> nonBlank(std::optional<QString> s)
{
    if (s && s->trimmed().isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

bool unitaAPezzi(const std::optional<QString> &unit)
{
    return !unit || !isMeasured(*unit);
}

bool usoAPartiDi(const std::optional<double> &quantity, const std::optional<QString> &unit)
{
    if (!quantity || !(*quantity > 0))
        return false;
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
    return json::daysBetween(today, expiryDate);
}

bool ExpiryItem::diviso() const
{
    return status == QLatin1String("consumed") && porzioniAttive > 0;
}

bool ExpiryItem::frazionato() const
{
    return status == QLatin1String("consumed") && (fractionsCount > 0 || porzioniAttive > 0);
}

// ---- Lot ----

Lot Lot::fromJson(const QJsonObject &json)
{
    // One pass over the entries: a lots tree holds thousands of lots, and reading every key once
    // costs less than looking up each key the reader wants.
    Lot l;
    bool created = false;
    for (auto it = json.constBegin(), end = json.constEnd(); it != end; ++it) {
        const QString key = it.key();
        const QJsonValueConstRef v = *it;
        const QJsonValue::Type type = v.type();
        const bool absent = type == QJsonValue::Null || type == QJsonValue::Undefined;
        const auto text = [&]() -> std::optional<QString> {
            if (absent)
                return std::nullopt;
            if (type != QJsonValue::String)
                json::unreadable(key, QStringLiteral("non è un testo"));
            return v.toString();
        };
        const auto form = [&] { return type == QJsonValue::String ? v.toString() : json::textFormOf(QJsonValue(v)); };
        const auto integer = [&]() -> std::optional<qint64> { return json::asInt(QJsonValue(v)); };
        const auto decimal = [&]() -> std::optional<double> {
            if (absent)
                return std::nullopt;
            if (type == QJsonValue::Double)
                return v.toDouble();
            return json::decimalOfText(form());
        };
        if (key == QLatin1StringView("id")) {
            l.id = integer().value_or(0);
        } else if (key == QLatin1StringView("expiry_item_id")) {
            l.expiryItemId = integer().value_or(0);
        } else if (key == QLatin1StringView("parent_lot_id")) {
            l.parentLotId = integer();
        } else if (key == QLatin1StringView("lot_code")) {
            l.lotCode = text().value_or(QString());
        } else if (key == QLatin1StringView("quantity")) {
            l.quantity = decimal();
        } else if (key == QLatin1StringView("residuo")) {
            l.residuo = decimal();
        } else if (key == QLatin1StringView("unit")) {
            l.unit = text().value_or(QStringLiteral("pz"));
        } else if (key == QLatin1StringView("qr_token")) {
            l.qrToken = text().value_or(QString());
        } else if (key == QLatin1StringView("notes")) {
            l.notes = text();
        } else if (key == QLatin1StringView("expiry_date")) {
            if (!absent)
                l.expiryDate = json::calendarDateOfText(form());
        } else if (key == QLatin1StringView("item_status")) {
            l.itemStatus = text();
        } else if (key == QLatin1StringView("operator_name") || key == QLatin1StringView("product_name")
                   || key == QLatin1StringView("batch_code")) {
            // Not kept, but of the wrong kind it makes the lot unreadable.
            if (!absent && type != QJsonValue::String)
                json::unreadable(key, QStringLiteral("non è un testo"));
        } else if (key == QLatin1StringView("created_at")) {
            created = type == QJsonValue::String && json::parseIso(v.toString());
        }
    }
    if (!created)
        json::unreadable(QStringLiteral("created_at"), QStringLiteral("non è una data e ora"));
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
    q.startDate = json::strictInstant(json, QStringLiteral("start_date")).toLocalTime();
    q.expiryDate = json::requiredCalendarDate(json, QStringLiteral("expiry_date"));
    q.notes = json::textOpt(json, QStringLiteral("notes"));
    q.status = json::text(json, QStringLiteral("status"), QStringLiteral("active"));
    q.origineNome = json::textOpt(json, QStringLiteral("origine_nome"));
    q.origineLotto = nonBlank(json::textOpt(json, QStringLiteral("origine_lotto")));
    q.origineQr = json::textOpt(json, QStringLiteral("origine_qr"));
    json::checkTexts(json, {QLatin1StringView("photo_url"), QLatin1StringView("removal_reason"),
                            QLatin1StringView("user_name")});
    json::strictInstant(json, QStringLiteral("created_at"));
    return q;
}

QuickLabelDefault QuickLabelDefault::fromJson(const QJsonObject &json)
{
    QuickLabelDefault d;
    d.name = json::text(json, QStringLiteral("name"));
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
    r.ingredients.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        r.ingredients.append(RecipeIngredient::fromJson(json::objectAt(list, i, key)));
    return r;
}

} // namespace haccp
