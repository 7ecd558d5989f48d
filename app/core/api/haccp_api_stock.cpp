/*
 * Covers stock work against the server: expiry items, lots and their QR lookups, quick process
 * labels, processes, the ingredient and recipe catalog, recipe preparation, the traceability
 * summary, and label printing and printer setup under /print. QR lookups first check the token
 * locally with isQrToken. A token that fails gets a 404-shaped ApiError before any request is
 * made. The print methods write dates as dd/MM/yyyy and take the preparation date from the client
 * clock. They also build QR data as the client's base URL plus the public QR path and token.
 */
#include "core/api/haccp_api.h"

#include "core/platform/clock.h"
#include "models/json_read.h"

namespace haccp {

namespace {

const QString kItems = QStringLiteral("/haccp/expiry-items");
const QString kLots = QStringLiteral("/haccp/lots");
const QString kLabels = QStringLiteral("/haccp/quick-labels");
const QString kProcessi = QStringLiteral("/haccp/processi");
const QString kRecipes = QStringLiteral("/haccp/recipes");
const QString kPrint = QStringLiteral("/print");

// Day, month and four-digit year, each zero-padded. Worked: day 5 of month 3 prints as 05/03
// followed by the year.
QString printedDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// Accepts only a non-empty string of ASCII letters, digits, '_' and '-'. Worked: 'a1-B_2' passes,
// 'a b' fails at the space, and accented letters fail because only the ASCII ranges are tested.
bool HaccpApi::isQrToken(const QString &token)
{
    if (token.isEmpty())
        return false;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// A scanned text that cannot be a token is answered as an unknown one, without asking: the
// lot scanner reads anything a camera sees.
void refuseUnlessQrToken(const ApiClient &client, const QString &base, const QString &token)
{
    if (HaccpApi::isQrToken(token))
        return;
    // The thrown error looks like a server 404 with ok=false and a user-facing message, so callers
    // handle an unreadable scan the same way as an unknown code. The recorded URL is the base path
    // without the token.
    ApiResponse response;
    response.status = 404;
    response.data = QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Codice QR non riconosciuto.")}};
    throw ApiError(ApiErrorKind::BadResponse, "GET", client.baseUrl() + base, {}, response,
                   QStringLiteral("token QR non valido"));
}

} // namespace

// ---- stock items ----

QCoro::Task<QList<ExpiryItem>> HaccpApi::listExpiryItems(QString status, ExpiryListOptions options)
{
    // status is always sent, each flag is sent as '1' only when set, and cerca is trimmed first.
    // Worked: '  latte ' is sent as 'latte', and '   ' is not sent at all.
    ApiQuery query{{QStringLiteral("status"), status}};
    if (options.onlyParents)
        query.add(QStringLiteral("only_parents"), QStringLiteral("1"));
    if (options.soloPorzioni)
        query.add(QStringLiteral("solo_porzioni"), QStringLiteral("1"));
    if (options.scaduti)
        query.add(QStringLiteral("scaduti"), QStringLiteral("1"));
    const QString cerca = options.cerca.value_or(QString()).trimmed();
    if (!cerca.isEmpty())
        query.add(QStringLiteral("cerca"), cerca);
    const QJsonValue answer = co_await get(kItems, std::move(query));
    co_return records(answer, QStringLiteral("items"), &ExpiryItem::fromJson);
}

QCoro::Task<ExpiryItem> HaccpApi::createExpiryItem(NewExpiryItem item)
{
    // Name, expiry date and type are always sent; the other fields are optional.
    QJsonObject body{{QStringLiteral("product_name"), item.productName},
                     {QStringLiteral("expiry_date"), dateOnly(item.expiryDate)},
                     {QStringLiteral("product_type"), item.productType}};
    if (item.productionDate)
        body.insert(QStringLiteral("production_date"), dateOnly(*item.productionDate));
    putIf(body, QStringLiteral("batch_code"), item.batchCode);
    putIf(body, QStringLiteral("recipe_id"), item.recipeId);
    putIf(body, QStringLiteral("ingredients_text"), item.ingredientsText);
    putIf(body, QStringLiteral("photo_url"), item.photoUrl);
    // ingredient_photos is sent whenever the optional holds a list, even an empty one, whereas
    // ingredienti below is sent only when non-empty.
    if (item.ingredientPhotos) {
        QJsonArray photos;
        for (const IngredientPhoto &p : *item.ingredientPhotos)
            photos.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("photo"), p.photo}});
        body.insert(QStringLiteral("ingredient_photos"), photos);
    }
    putIf(body, QStringLiteral("notes"), item.notes);
    if (!item.ingredienti.isEmpty()) {
        QJsonArray used;
        for (const IngredienteUsato &u : item.ingredienti) {
            // Each used ingredient always carries id and nome, and its quantity goes through
            // putIf.
            QJsonObject o{{QStringLiteral("id"), u.id}, {QStringLiteral("nome"), u.nome}};
            putIf(o, QStringLiteral("quantita"), u.quantita);
            used.append(o);
        }
        body.insert(QStringLiteral("ingredienti"), used);
    }
    const QJsonValue answer = co_await post(kItems, body);
    co_return record(answer, QStringLiteral("item"), &ExpiryItem::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::updateExpiryItem(qint64 id, QJsonObject fields)
{
    // The caller's fields are sent as the PUT body unchanged, and the raw reply is returned.
    const QJsonValue answer = co_await put(kItems + u'/' + segment(id), fields);
    co_return map(answer);
}

QCoro::Task<HaccpApi::UsoProdotto> HaccpApi::usaProdotto(qint64 id, double quantita)
{
    const QJsonObject body{{QStringLiteral("quantita"), quantita}};
    const QJsonValue reply = co_await post(kItems + u'/' + segment(id) + QStringLiteral("/usa"), body);
    const QJsonObject answer = map(reply);
    UsoProdotto uso;
    // residuo falls back to 0 when it is missing or not a number, and finito is true only for a
    // literal JSON true. The string "true" or the number 1 gives false.
    uso.residuo = answer.value(QStringLiteral("residuo")).toDouble(0);
    uso.finito = answer.value(QStringLiteral("finito")) == QJsonValue(true);
    co_return uso;
}

QCoro::Task<QJsonObject> HaccpApi::expiryItemByQr(QString token)
{
    const QString base = kItems + QStringLiteral("/qr/");
    // Must come before the GET: a rejected token throws here, so no request goes out.
    refuseUnlessQrToken(client(), base, token);
    const QJsonValue answer = co_await get(base + segment(token));
    co_return map(answer);
}

QCoro::Task<> HaccpApi::fornitoreDelProdotto(qint64 id, std::optional<qint64> fornitoreId)
{
    // fornitore_id is always sent, as null when no supplier is given.
    const QJsonObject body{{QStringLiteral("fornitore_id"), fornitoreId ? QJsonValue(*fornitoreId) : QJsonValue(QJsonValue::Null)}};
    co_await put(kItems + u'/' + segment(id) + QStringLiteral("/fornitore"), body);
}

QCoro::Task<std::optional<HaccpApi::Provenienza>> HaccpApi::provenienzaProdotto(qint64 id)
{
    // Any exception, from the request or from reading the reply, makes the result nullopt instead
    // of propagating. An entry that is not an object leaves that field at its default.
    try {
        const QJsonValue reply = co_await get(kItems + u'/' + segment(id) + QStringLiteral("/provenienza"));
        const QJsonObject answer = map(reply);
        Provenienza p;
        const QJsonValue fornitore = answer.value(QStringLiteral("fornitore"));
        if (fornitore.isObject())
            p.fornitore = fornitore.toObject();
        const QJsonValue provenienza = answer.value(QStringLiteral("provenienza"));
        if (provenienza.isObject())
            p.provenienza = provenienza.toObject();
        co_return p;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QJsonObject> HaccpApi::produzioneProdotto(qint64 id)
{
    const QJsonValue answer = co_await get(kItems + u'/' + segment(id) + QStringLiteral("/produzione"));
    co_return map(answer);
}

// ---- lots ----

QCoro::Task<Lot> HaccpApi::createLot(qint64 expiryItemId, std::optional<double> quantity)
{
    // The unit is always 'pz', and quantity goes through putIf.
    QJsonObject body{{QStringLiteral("expiry_item_id"), expiryItemId}};
    putIf(body, QStringLiteral("quantity"), quantity);
    body.insert(QStringLiteral("unit"), QStringLiteral("pz"));
    const QJsonValue answer = co_await post(kLots + QStringLiteral("/create"), body);
    co_return record(answer, QStringLiteral("lot"), &Lot::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::splitLot(qint64 lotId, QList<LotFraction> fractions, std::optional<QDate> expiryDate,
                                            SplitFlags flags)
{
    // Fractions keep the caller's order. Each flag is sent only when true, and expiry_date only
    // when a date is given.
    QJsonArray parts;
    for (const LotFraction &f : fractions)
        parts.append(QJsonObject{{QStringLiteral("quantity"), f.quantity}, {QStringLiteral("unit"), f.unit}});
    QJsonObject body{{QStringLiteral("fractions"), parts}};
    if (flags.scala)
        body.insert(QStringLiteral("scala"), true);
    if (flags.tutto)
        body.insert(QStringLiteral("tutto"), true);
    if (flags.taglio)
        body.insert(QStringLiteral("taglio"), true);
    if (expiryDate)
        body.insert(QStringLiteral("expiry_date"), dateOnly(*expiryDate));
    const QJsonValue answer = co_await post(kLots + u'/' + segment(lotId) + QStringLiteral("/split"), body);
    co_return map(answer);
}

QCoro::Task<QList<Lot>> HaccpApi::listLotsTree(qint64 expiryItemId)
{
    const QJsonValue answer = co_await get(kLots + QStringLiteral("/tree/") + segment(expiryItemId));
    co_return records(answer, QStringLiteral("lots"), &Lot::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::lotByQr(QString token)
{
    const QString base = kLots + QStringLiteral("/qr/");
    // Same local token check as expiryItemByQr, before any request.
    refuseUnlessQrToken(client(), base, token);
    const QJsonValue answer = co_await get(base + segment(token));
    co_return map(answer);
}

// ---- process labels ----

QCoro::Task<QList<QuickLabel>> HaccpApi::listQuickLabels(std::optional<qint64> expiryItemId, bool scadute)
{
    ApiQuery query;
    // The scadute flag is sent under the key 'scaduti', as '1'.
    query.addIf(QStringLiteral("expiry_item_id"), expiryItemId);
    if (scadute)
        query.add(QStringLiteral("scaduti"), QStringLiteral("1"));
    const QJsonValue answer = co_await get(kLabels, std::move(query));
    co_return records(answer, QStringLiteral("labels"), &QuickLabel::fromJson);
}

QCoro::Task<QList<QuickLabelDefault>> HaccpApi::quickLabelDefaults(QString type)
{
    ApiQuery query{{QStringLiteral("type"), type}};
    const QJsonValue answer = co_await get(kLabels + QStringLiteral("/defaults"), std::move(query));
    co_return records(answer, QStringLiteral("items"), &QuickLabelDefault::fromJson);
}

QCoro::Task<QuickLabelDefault> HaccpApi::upsertQuickLabelDefault(QString type, QString name, qint64 days)
{
    const QJsonObject body{{QStringLiteral("type"), type}, {QStringLiteral("name"), name}, {QStringLiteral("days"), days}};
    // A PUT on the defaults collection rather than on an item address, carrying type, name and
    // days, and the reply's 'item' entry is parsed.
    const QJsonValue answer = co_await put(kLabels + QStringLiteral("/defaults"), body);
    co_return record(answer, QStringLiteral("item"), &QuickLabelDefault::fromJson);
}

QCoro::Task<HaccpApi::SavedQuickLabel> HaccpApi::saveQuickLabel(qint64 days, QString name, QString type,
                                                                QuickLabelOptions options)
{
    QJsonObject body{{QStringLiteral("type"), type}, {QStringLiteral("name"), name}, {QStringLiteral("days"), days}};
    // The start is sent as a UTC instant through utcInstant, unlike the dateOnly fields elsewhere.
    if (options.startDate)
        body.insert(QStringLiteral("start_date"), utcInstant(*options.startDate));
    putIf(body, QStringLiteral("notes"), options.notes);
    putIf(body, QStringLiteral("photo_url"), options.photoUrl);
    putIf(body, QStringLiteral("expiry_item_id"), options.expiryItemId);
    putIf(body, QStringLiteral("usa_quantita"), options.usaQuantita);
    const QJsonValue answer = co_await post(kLabels, body);

    // uso stays nullopt unless the reply's 'uso' is an object. Inside it, residuo defaults to 0,
    // unita to empty, and finito is true only for a literal JSON true.
    SavedQuickLabel saved{record(answer, QStringLiteral("label"), &QuickLabel::fromJson), std::nullopt};
    const QJsonValue uso = map(answer).value(QStringLiteral("uso"));
    if (uso.isObject()) {
        const QJsonObject o = uso.toObject();
        UsoEtichetta u;
        u.residuo = json::decimal(o, QStringLiteral("residuo")).value_or(0);
        u.unita = json::textForm(o, QStringLiteral("unita"), QString());
        u.finito = o.value(QStringLiteral("finito")) == QJsonValue(true);
        saved.uso = u;
    }
    co_return saved;
}

QCoro::Task<QuickLabel> HaccpApi::updateQuickLabel(qint64 id, QJsonObject fields)
{
    // The caller's fields are sent unchanged, and the updated label is parsed from 'label'.
    const QJsonValue answer = co_await put(kLabels + u'/' + segment(id), fields);
    co_return record(answer, QStringLiteral("label"), &QuickLabel::fromJson);
}

// ---- processes ----

QCoro::Task<QJsonObject> HaccpApi::avviaProcesso(std::optional<qint64> expiryItemId, std::optional<QString> lotto,
                                                 QString prodotto, ProcessoOptions options)
{
    QJsonObject body{{QStringLiteral("prodotto"), prodotto}};
    putIf(body, QStringLiteral("lotto"), lotto);
    putIf(body, QStringLiteral("expiry_item_id"), expiryItemId);
    putIf(body, QStringLiteral("temp_iniziale"), options.tempIniziale);
    putIf(body, QStringLiteral("note"), options.note);
    // Always posts to /abbattimento and returns the raw 'processo' object.
    const QJsonValue answer = co_await post(kProcessi + QStringLiteral("/abbattimento"), body);
    co_return objectAt(answer, QStringLiteral("processo"));
}

QCoro::Task<QJsonObject> HaccpApi::concludiProcesso(qint64 id, QString destinazione, std::optional<double> tempFinale,
                                                    std::optional<QString> note)
{
    QJsonObject body;
    putIf(body, QStringLiteral("temp_finale"), tempFinale);
    // destinazione is always sent; the final temperature and note go through putIf.
    body.insert(QStringLiteral("destinazione"), destinazione);
    putIf(body, QStringLiteral("note"), note);
    const QJsonValue answer = co_await post(kProcessi + u'/' + segment(id) + QStringLiteral("/concludi"), body);
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::processiInCorso(QString tipo)
{
    // tipo becomes a path segment after segment(), not a query parameter.
    const QJsonValue answer = co_await get(kProcessi + u'/' + segment(tipo));
    co_return map(answer);
}

// ---- ingredients and recipes ----

QCoro::Task<QList<RecipeIngredient>> HaccpApi::searchIngredients(QString text)
{
    const QString q = text.trimmed();
    // Short searches are answered locally. Worked: ' a ' trims to 'a', whose size 1 returns an
    // empty list without a request, while 'ab' is sent.
    if (q.size() < 2)
        co_return QList<RecipeIngredient>();
    ApiQuery query{{QStringLiteral("q"), q}};
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/ingredients"), std::move(query));
    co_return records(answer, QStringLiteral("ingredients"), &RecipeIngredient::fromJson);
}

QCoro::Task<> HaccpApi::addIngredientToCatalog(QString name, std::optional<qint64> defaultDays)
{
    QJsonObject body{{QStringLiteral("name"), name}};
    putIf(body, QStringLiteral("default_days"), defaultDays);
    co_await post(QStringLiteral("/haccp/ingredients"), body);
}

QCoro::Task<QList<Recipe>> HaccpApi::listRecipes(bool onlyActive)
{
    ApiQuery query;
    if (onlyActive)
        query.add(QStringLiteral("active"), QStringLiteral("true"));
    const QJsonValue answer = co_await get(kRecipes, std::move(query));
    co_return records(answer, QStringLiteral("recipes"), &Recipe::fromJson);
}

QCoro::Task<Recipe> HaccpApi::saveRecipe(std::optional<qint64> defaultExpiryDays, QList<RecipeIngredient> ingredients,
                                         QString name, QString productType, RecipeOptions options)
{
    // Ingredients keep their order and are serialized with RecipeIngredient::toJson.
    QJsonArray list;
    for (const RecipeIngredient &i : ingredients)
        list.append(i.toJson());
    QJsonObject body{{QStringLiteral("name"), name}};
    putIf(body, QStringLiteral("description"), options.description);
    body.insert(QStringLiteral("product_type"), productType);
    putIf(body, QStringLiteral("default_expiry_days"), defaultExpiryDays);
    body.insert(QStringLiteral("ingredients"), list);

    QJsonValue answer;
    // Same create-or-update choice as the other saves: options.id selects PUT on the recipe,
    // otherwise POST.
    if (options.id)
        answer = co_await put(kRecipes + u'/' + segment(*options.id), body);
    else
        answer = co_await post(kRecipes, body);
    co_return record(answer, QStringLiteral("recipe"), &Recipe::fromJson);
}

QCoro::Task<> HaccpApi::deleteRecipe(qint64 id)
{
    co_await del(kRecipes + u'/' + segment(id));
}

QCoro::Task<> HaccpApi::updateRecipeIngredients(qint64 id, QList<RecipeIngredient> ingredients)
{
    QJsonArray list;
    for (const RecipeIngredient &i : ingredients)
        list.append(i.toJson());
    const QJsonObject body{{QStringLiteral("ingredients"), list}};
    // Sends only the ingredient list to the same address that saveRecipe updates.
    co_await put(kRecipes + u'/' + segment(id), body);
}

QCoro::Task<HaccpApi::IdeeRicette> HaccpApi::ideeRicette()
{
    // The look-ahead is fixed at 7 days.
    ApiQuery query{{QStringLiteral("giorni"), QStringLiteral("7")}};
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/ricette/idee"), std::move(query));
    const QJsonObject o = map(answer);
    // The clock is read once, so every idea is built against the same instant.
    const QDateTime now = client().clock().now();
    IdeeRicette result;
    // in_scadenza is read with intOfTextForm and becomes 0 when absent; entries in 'idee' that are
    // not objects are skipped.
    result.inScadenza = json::intOfTextForm(o, QStringLiteral("in_scadenza")).value_or(0);
    for (const QJsonValue &v : listAt(o, QStringLiteral("idee"))) {
        if (v.isObject())
            result.idee.append(IdeaRicetta::fromJson(v.toObject(), now));
    }
    co_return result;
}

QCoro::Task<ExpiryItem> HaccpApi::preparaRicetta(QList<IngredientePreparato> ingredienti, QString nome,
                                                 std::optional<double> quantita, QString ricetta, QDate scadenza,
                                                 std::optional<QString> unita)
{
    QJsonArray used;
    for (const IngredientePreparato &i : ingredienti) {
        QJsonObject o{{QStringLiteral("tipo"), i.tipo}, {QStringLiteral("id"), i.id}, {QStringLiteral("nome"), i.nome}};
        putIf(o, QStringLiteral("quantita"), i.quantita);
        // consumata is added only for ingredients of tipo 'etichetta'.
        if (i.tipo == QLatin1String("etichetta"))
            o.insert(QStringLiteral("consumata"), i.consumata);
        used.append(o);
    }
    QJsonObject body{{QStringLiteral("nome"), nome}, {QStringLiteral("ricetta"), ricetta},
                     {QStringLiteral("scadenza"), dateOnly(scadenza)}};
    putIf(body, QStringLiteral("quantita"), quantita);
    putIf(body, QStringLiteral("unita"), unita);
    body.insert(QStringLiteral("ingredienti"), used);
    const QJsonValue answer = co_await post(QStringLiteral("/haccp/ricette/prepara"), body);
    co_return record(answer, QStringLiteral("item"), &ExpiryItem::fromJson);
}

// ---- traceability ----

QCoro::Task<QJsonObject> HaccpApi::sintesiTracciabilita()
{
    const QJsonValue answer = co_await get(QStringLiteral("/haccp/tracciabilita/sintesi"));
    co_return map(answer);
}

// ---- printing through the backend ----

QString HaccpApi::lotQrAddress(const QString &token) const
{
    // The token is appended as given, without segment().
    return client().baseUrl() + QStringLiteral("/haccp/lots/qr/") + token;
}

QString HaccpApi::expiryItemQrAddress(const QString &token) const
{
    return client().baseUrl() + QStringLiteral("/haccp/expiry-items/qr/") + token;
}

QCoro::Task<QJsonObject> HaccpApi::printLabelLotQr(LotQrLabel label)
{
    // This typed overload builds the body that the QJsonObject overload takes ready-made. qr_data
    // is the public lookup address built by lotQrAddress, and prep_date is today's date on the
    // client clock.
    QJsonObject body{
        {QStringLiteral("product_name"), label.productName},
        {QStringLiteral("lot_code"), label.lotCode},
        {QStringLiteral("qr_data"), lotQrAddress(label.qrToken)},
        {QStringLiteral("expiry_date"), printedDate(label.expiryDate)},
        {QStringLiteral("batch_code"), label.batchCode},
        {QStringLiteral("prep_date"), printedDate(client().clock().now().date())},
    };
    // notes are added only when they are not blank after trimming, but the untrimmed text is what
    // gets sent.
    if (!label.notes.trimmed().isEmpty())
        body.insert(QStringLiteral("notes"), label.notes);
    body.insert(QStringLiteral("copies"), label.copies);
    const QJsonValue answer = co_await post(kPrint + QStringLiteral("/label/lot-qr"), body);
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::printLabelCustom(CustomLabel label)
{
    // Lines are joined with newlines into one body. Worked: 'A' and 'B' become "A\nB". copies goes
    // through putIf.
    QJsonObject body{{QStringLiteral("title"), label.title}, {QStringLiteral("body"), label.lines.join(u'\n')}};
    putIf(body, QStringLiteral("copies"), label.copies);
    const QJsonValue answer = co_await post(kPrint + QStringLiteral("/label/custom"), body);
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::printLabelExpiry(ExpiryLabel label)
{
    // Absent optionals become empty strings here rather than being left out, and copies are sent
    // under the key 'quantity'.
    QJsonObject body{
        {QStringLiteral("product_name"), label.productName},
        {QStringLiteral("product_type"), label.productType},
        {QStringLiteral("batch_code"), label.batchCode.value_or(QString())},
        {QStringLiteral("expiry_date"), printedDate(label.expiryDate)},
        {QStringLiteral("production_date"), label.productionDate ? printedDate(*label.productionDate) : QString()},
        {QStringLiteral("prep_date"), printedDate(client().clock().now().date())},
        {QStringLiteral("quantity"), label.copies},
        {QStringLiteral("notes"), label.notes.value_or(QString())},
    };
    // qr_data is added only when a token is given.
    if (label.qrToken)
        body.insert(QStringLiteral("qr_data"), expiryItemQrAddress(*label.qrToken));
    const QJsonValue answer = co_await post(kPrint + QStringLiteral("/label/expiry"), body);
    co_return map(answer);
}

// ---- network label printer ----

QCoro::Task<PrinterConfig> HaccpApi::getPrinterConfig()
{
    const QJsonValue answer = co_await get(kPrint + QStringLiteral("/printer-config"));
    co_return record(answer, QStringLiteral("config"), &PrinterConfig::fromJson);
}

QCoro::Task<PrinterConfig> HaccpApi::putPrinterConfig(PrinterConfig config)
{
    // The whole configuration is sent, and the server's stored version is parsed back from
    // 'config'.
    const QJsonObject body = config.toJson();
    const QJsonValue answer = co_await put(kPrint + QStringLiteral("/printer-config"), body);
    co_return record(answer, QStringLiteral("config"), &PrinterConfig::fromJson);
}

QCoro::Task<QJsonObject> HaccpApi::setPrinterNetwork(QString ip)
{
    const QJsonObject body{{QStringLiteral("ip"), ip}};
    const QJsonValue answer = co_await post(kPrint + QStringLiteral("/set-printer-network"), body);
    co_return map(answer);
}

QCoro::Task<QJsonObject> HaccpApi::calibratePrinter()
{
    // A POST with no body, and its reply object is returned.
    const QJsonValue answer = co_await post(kPrint + QStringLiteral("/calibrate"));
    co_return map(answer);
}

} // namespace haccp
