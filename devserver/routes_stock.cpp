/*
 * Registers the HTTP routes for stock items, their lots and a traceability summary, each handler
 * reading and writing rows of the server's Store through the shared record helpers. Creating an
 * item validates the body (newItemFields) and then the ingredients (ingredientsOf) before anything
 * is inserted into the items table. Only after both pass are the ingredients taken off stock. Lot
 * routes create one root lot per item, split a lot into child items that each get a child lot, and
 * walk parent_lot_id links upward (chainOf) and downward (childLotsOf). Every route uses
 * Environment access and dereferences request.envId, passing it to each row lookup;
 * registerStockRoutes registers the three groups.
 */
#include "dev_server.h"
#include "routes.h"
#include "stock_records.h"

#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>

namespace devserver {

using namespace daily;
using namespace stock;

namespace {

// Accepted product_type values; newItemFields uses "finito" when the body gives none.
const QStringList kProductTypes{QStringLiteral("finito"), QStringLiteral("lavorato")};
// Statuses the PUT route accepts; each one has its own branch there, and anything else is refused
// with 400.
const QStringList kItemStatuses{QStringLiteral("active"), QStringLiteral("consumed"), QStringLiteral("removed")};
// Upper bound on the parts one split request may create: an empty list or more than 50 parts gets
// a 400 naming the limit.
constexpr int kMaxParts = 50;

// Listing order: earlier expiry_date first, compared as stored text, with ties broken by ascending
// id so equal dates keep a fixed order between calls. An item with no expiry_date yields an empty
// string and sorts before all dated ones.
bool soonerFirst(const QJsonObject &a, const QJsonObject &b)
{
    const QString ea = a.value(QStringLiteral("expiry_date")).toString();
    const QString eb = b.value(QStringLiteral("expiry_date")).toString();
    if (ea != eb)
        return ea < eb;
    return idOf(a) < idOf(b);
}

// Optional text fields may be missing, null or a string; numbers, booleans, arrays and objects are
// refused, so a stored optional text is never of another JSON type.
bool isTextOrAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() || v.isString();
}

// Trims the text and stores null instead of an empty string: "  " and a missing value both become
// null, and " x " becomes "x".
QJsonValue textOrNull(const QJsonValue &v)
{
    const QString text = v.toString().trimmed();
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The lots the given one came from, the first one first.
QList<QJsonObject> chainOf(Store &store, qint64 envId, const QJsonObject &lot)
{
    // Loop bound of 100 steps keeps a parent_lot_id cycle from looping forever. Prepending puts
    // the oldest ancestor first: for lots A, B, C where C's parent is B and B's parent is A,
    // starting at C gives [A, B]. The lot passed in is not part of the result, and a parent id
    // with no row stops the walk.
    QList<QJsonObject> chain;
    QJsonObject current = lot;
    for (int guard = 0; guard < 100; ++guard) {
        const auto parentId = intOf(current.value(QStringLiteral("parent_lot_id")));
        const auto parent = parentId ? rowOf(store, kLots, envId, *parentId) : std::nullopt;
        if (!parent)
            break;
        chain.prepend(*parent);
        current = *parent;
    }
    return chain;
}

// Direct children only, matched on parent_lot_id; grandchildren need a further call, as the tree
// route makes.
QList<QJsonObject> childLotsOf(Store &store, qint64 envId, qint64 lotId)
{
    return rowsOf(store, kLots, envId, [lotId](const QJsonObject &l) {
        return intOf(l.value(QStringLiteral("parent_lot_id"))) == lotId;
    });
}

// Turns each lot into its lotEntry form, keeping the list order.
QJsonArray entries(Store &store, qint64 envId, const QList<QJsonObject> &lots)
{
    QJsonArray out;
    for (const QJsonObject &l : lots)
        out.append(lotEntry(store, envId, l));
    return out;
}

// Checks what a new stock item's body says; fills `fields` with what is stored.
std::optional<Reply> newItemFields(Store &store, qint64 envId, const QJsonObject &body, QJsonObject &fields)
{
    // Trimmed first, so a name of only spaces is refused like a missing one.
    const QString name = body.value(QStringLiteral("product_name")).toString().trimmed();
    if (name.isEmpty())
        return badRequest(QStringLiteral("Il nome del prodotto è obbligatorio."));
    const auto expiry = dateOf(body.value(QStringLiteral("expiry_date")));
    if (!expiry)
        return badRequest(QStringLiteral("Data di scadenza non valida."));
    // toString with a default returns "finito" for a missing or non-string value; any other string
    // must be listed in kProductTypes.
    const QString type = body.value(QStringLiteral("product_type")).toString(QStringLiteral("finito"));
    if (!kProductTypes.contains(type))
        return badRequest(QStringLiteral("Tipo di prodotto non valido."));
    const QJsonValue production = body.value(QStringLiteral("production_date"));
    const auto producedOn = dateOf(production);
    // production_date is optional: absent or null passes, but a present value dateOf cannot read
    // is refused. A production date equal to the expiry is allowed; only a later one is refused.
    if (!(production.isUndefined() || production.isNull()) && !producedOn)
        return badRequest(QStringLiteral("Data di produzione non valida."));
    if (producedOn && *producedOn > *expiry)
        return badRequest(QStringLiteral("La data di produzione è successiva alla scadenza."));
    // The optional text fields are type-checked here, before any of them is written into fields.
    for (const char *key : {"batch_code", "ingredients_text", "photo_url", "notes"}) {
        if (!isTextOrAbsent(body.value(QLatin1String(key))))
            return badRequest(QStringLiteral("Valore non valido per %1.").arg(QLatin1String(key)));
    }
    const QJsonValue recipe = body.value(QStringLiteral("recipe_id"));
    // A recipe_id that is given must name a recipe of this environment, otherwise 404. The
    // recipe's name is copied into the item as it is at creation time.
    if (!(recipe.isUndefined() || recipe.isNull())) {
        const auto recipeRow = intOf(recipe) ? rowOf(store, kRecipes, envId, *intOf(recipe)) : std::nullopt;
        if (!recipeRow)
            return notFound(QStringLiteral("Ricetta non trovata."));
        fields.insert(QStringLiteral("recipe_id"), idOf(*recipeRow));
        fields.insert(QStringLiteral("recipe_name"), recipeRow->value(QStringLiteral("name")));
    }
    QJsonArray photos;
    // toArray gives an empty array for a missing or non-array value, so such an item stores [].
    // Each entry must carry string name and photo, and any other keys in it are dropped.
    for (const QJsonValue &p : body.value(QStringLiteral("ingredient_photos")).toArray()) {
        const QJsonObject o = p.toObject();
        if (!o.value(QStringLiteral("name")).isString() || !o.value(QStringLiteral("photo")).isString())
            return badRequest(QStringLiteral("Foto degli ingredienti non valide."));
        photos.append(QJsonObject{{QStringLiteral("name"), o.value(QStringLiteral("name"))},
                                  {QStringLiteral("photo"), o.value(QStringLiteral("photo"))}});
    }
    // Reached only when every check above passed; a new item always starts as active.
    fields.insert(QStringLiteral("environment_id"), envId);
    fields.insert(QStringLiteral("product_name"), name);
    fields.insert(QStringLiteral("product_type"), type);
    fields.insert(QStringLiteral("expiry_date"), dateText(*expiry));
    fields.insert(QStringLiteral("production_date"), producedOn ? QJsonValue(dateText(*producedOn)) : QJsonValue(QJsonValue::Null));
    fields.insert(QStringLiteral("batch_code"), textOrNull(body.value(QStringLiteral("batch_code"))));
    fields.insert(QStringLiteral("ingredients_text"), textOrNull(body.value(QStringLiteral("ingredients_text"))));
    fields.insert(QStringLiteral("photo_url"), textOrNull(body.value(QStringLiteral("photo_url"))));
    fields.insert(QStringLiteral("notes"), textOrNull(body.value(QStringLiteral("notes"))));
    fields.insert(QStringLiteral("ingredient_photos_json"), photos);
    fields.insert(QStringLiteral("status"), QStringLiteral("active"));
    return std::nullopt;
}

// The stock items a preparation was made with: each must still be in stock, with enough left.
struct Ingredient {
    QJsonObject item;
    std::optional<double> quantity;
};
// A missing or null list means no ingredients and leaves out empty. The first failing entry ends
// the scan with its reply; the caller then returns without using out. Each entry is checked
// against the row as stored, not against what earlier entries in the same list will take.
std::optional<Reply> ingredientsOf(Store &store, qint64 envId, const QJsonValue &list, QList<Ingredient> &out)
{
    if (list.isUndefined() || list.isNull())
        return std::nullopt;
    if (!list.isArray())
        return badRequest(QStringLiteral("Ingredienti non validi."));
    for (const QJsonValue &v : list.toArray()) {
        const QJsonObject o = v.toObject();
        const auto id = intOf(o.value(QStringLiteral("id")));
        const auto item = id ? rowOf(store, kItems, envId, *id) : std::nullopt;
        if (!item)
            return notFound(QStringLiteral("Ingrediente non trovato: %1.").arg(o.value(QStringLiteral("nome")).toString()));
        const QJsonValue q = o.value(QStringLiteral("quantita"));
        // A quantita that is given must be numeric; numberOf on a missing value yields an empty
        // quantity, which is passed on unchanged.
        if (!(q.isUndefined() || q.isNull()) && !numberOf(q))
            return badRequest(QStringLiteral("Quantità non valida."));
        const Ingredient ingredient{*item, numberOf(q)};
        if (auto refused = checkUse(ingredient.item, ingredient.quantity))
            return refused;
        out.append(ingredient);
    }
    return std::nullopt;
}

// Handlers capture the Store by reference, so it must outlive the routes registered on the server.
void registerItemRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/expiry-items");

    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        // Comma-separated status filter; empty pieces are skipped, and an empty list applies no
        // status filter. A row with no status counts as active.
        const QStringList statuses = request.queryValue(QStringLiteral("status")).split(u',', Qt::SkipEmptyParts);
        // Each flag is on only when its query value is exactly "1".
        const bool onlyParents = request.queryValue(QStringLiteral("only_parents")) == QLatin1String("1");
        const bool portions = request.queryValue(QStringLiteral("solo_porzioni")) == QLatin1String("1");
        const bool expired = request.queryValue(QStringLiteral("scaduti")) == QLatin1String("1");
        const QString search = request.queryValue(QStringLiteral("cerca")).trimmed();
        // Today comes from the store, so date filters follow the store's idea of the current day.
        const QDate day = today(store);
        QList<QJsonObject> rows = rowsOf(store, kItems, *request.envId, [&](const QJsonObject &r) {
            const QString status = r.value(QStringLiteral("status")).toString(QStringLiteral("active"));
            if (!statuses.isEmpty() && !statuses.contains(status))
                return false;
            if (onlyParents && r.value(QStringLiteral("is_fraction")).toBool())
                return false;
            // Every part split off an item, whole-lot portions and partial fractions alike: the
            // calendar shows one on its own day when it expires on another day than its parent.
            if (portions && !r.value(QStringLiteral("porzione")).toBool() && !intOf(r.value(QStringLiteral("parent_item_id"))))
                return false;
            const auto expiry = dateOf(r.value(QStringLiteral("expiry_date")));
            // The expired filter keeps only rows whose expiry parses and lies strictly before
            // today; a row expiring today or with no readable expiry is left out.
            if (expired && !(expiry && *expiry < day))
                return false;
            // An empty search keeps every row that passed the filters; otherwise a
            // case-insensitive match in product name or batch code keeps it, and only then is the
            // supplier row looked up.
            if (search.isEmpty() || r.value(QStringLiteral("product_name")).toString().contains(search, Qt::CaseInsensitive)
                || r.value(QStringLiteral("batch_code")).toString().contains(search, Qt::CaseInsensitive))
                return true;
            // The supplier's name finds its products too.
            const auto supplierId = intOf(r.value(QStringLiteral("fornitore_id")));
            const auto supplier = supplierId ? rowOf(store, kSuppliers, *request.envId, *supplierId) : std::nullopt;
            return supplier && supplier->value(QStringLiteral("nome")).toString().contains(search, Qt::CaseInsensitive);
        });
        // Rows are ordered before conversion, so the reply lists the soonest expiry first.
        sortBy(rows, soonerFirst);
        QJsonArray items;
        for (const QJsonObject &r : rows)
            items.append(itemJson(store, *request.envId, r));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("items"), items}});
    });

    // A new product or preparation; what it was made with is taken off the stock.
    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        // Order matters: both validations run before the insert, so a refused body or ingredient
        // leaves the items table untouched.
        const QJsonObject body = request.jsonObject();
        QJsonObject fields;
        if (auto refused = newItemFields(store, *request.envId, body, fields))
            return *refused;
        QList<Ingredient> used;
        if (auto refused = ingredientsOf(store, *request.envId, body.value(QStringLiteral("ingredienti")), used))
            return *refused;
        const QString by = userName(store, request);
        fields.insert(QStringLiteral("operator_name"), by);
        fields.insert(QStringLiteral("created_at"), nowText(store));
        fields.insert(QStringLiteral("qr_token"), newQrToken());
        const QJsonObject item = store.table(kItems).insert(fields);
        // Ingredients are taken off stock only after the new item exists, so each production link
        // can record the new item's id; the unit comes from what applyUse reports.
        for (const Ingredient &i : used) {
            const Use use = applyUse(store, i.item, i.quantity, by);
            // fonte_tipo "prodotto" marks a stock-item source; the produzione route treats every
            // fonte_tipo other than "etichetta" as an item.
            store.table(kProduzione).insert({{QStringLiteral("environment_id"), *request.envId},
                                             {QStringLiteral("prodotto_id"), idOf(item)},
                                             {QStringLiteral("fonte_tipo"), QStringLiteral("prodotto")},
                                             {QStringLiteral("fonte_id"), idOf(i.item)},
                                             {QStringLiteral("quantita"), i.quantity ? QJsonValue(*i.quantity) : QJsonValue()},
                                             {QStringLiteral("unita"), use.unita}});
        }
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("item"), itemJson(store, *request.envId, item)}});
    });

    // Removal, used up, undo, notes.
    server.route(QStringLiteral("PUT"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        // A status in the body takes precedence: notes are saved alone only when status is absent,
        // and the consumed and active branches ignore them.
        const auto id = pathId(request);
        const auto item = id ? rowOf(store, kItems, *request.envId, *id) : std::nullopt;
        if (!item)
            return notFound(QStringLiteral("Prodotto non trovato."));
        const QJsonObject body = request.jsonObject();
        const QString by = userName(store, request);
        const QJsonValue notes = body.value(QStringLiteral("notes"));
        if (!isTextOrAbsent(notes))
            return badRequest(QStringLiteral("Note non valide."));
        const QJsonValue statusValue = body.value(QStringLiteral("status"));
        if (!statusValue.isUndefined()) {
            // A status that is present but not a string becomes "" and fails the list check with
            // 400.
            const QString status = statusValue.toString();
            if (!kItemStatuses.contains(status))
                return badRequest(QStringLiteral("Stato non valido."));
            if (status == QLatin1String("removed")) {
                // Removing twice is refused with 409 instead of writing a second removal.
                if (item->value(QStringLiteral("status")).toString() == QLatin1String("removed"))
                    return Reply::error(409, QStringLiteral("Il prodotto è già stato eliminato."));
                const QString reason = body.value(QStringLiteral("removal_reason")).toString();
                if (!isRemovalReason(reason))
                    return badRequest(QStringLiteral("Motivo di eliminazione non valido."));
                // Null or missing notes reach removeItem as an empty string; cascade_children and
                // create_nc default to false.
                removeItem(store, *request.envId, *item, reason, notes.toString(),
                           body.value(QStringLiteral("cascade_children")).toBool(false),
                           body.value(QStringLiteral("create_nc")).toBool(false), by);
            } else if (status == QLatin1String("consumed")) {
                store.table(kItems).update(*id, {{QStringLiteral("status"), status},
                                                 {QStringLiteral("consumed_at"), nowText(store)},
                                                 {QStringLiteral("consumed_by"), by}});
            } else {
                // Setting active clears consumed_at, removed_at and removal_reason, which undoes
                // either a consumption or a removal.
                store.table(kItems).update(*id, {{QStringLiteral("status"), status},
                                                 {QStringLiteral("consumed_at"), QJsonValue::Null},
                                                 {QStringLiteral("removed_at"), QJsonValue::Null},
                                                 {QStringLiteral("removal_reason"), QJsonValue::Null}});
            }
        } else if (notes.isString()) {
            // Blank notes are stored as null, so sending "" clears them.
            store.table(kItems).update(*id, {{QStringLiteral("notes"), textOrNull(notes)}});
        } else {
            return badRequest(QStringLiteral("Nessuna modifica indicata."));
        }
        // Re-read so the reply reflects the update just written; the row existed at the start of
        // the handler.
        const auto updated = rowOf(store, kItems, *request.envId, *id);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("item"), itemJson(store, *request.envId, *updated)}});
    });

    // A part of the item is used; what is left comes back.
    server.route(QStringLiteral("POST"), base + QStringLiteral("/:id/usa"), DevServer::Access::Environment, [&store](Request &request) {
        // Unlike an ingredient, a use here must state a numeric quantita; checkUse runs before
        // applyUse so a refused use changes nothing.
        const auto id = pathId(request);
        const auto item = id ? rowOf(store, kItems, *request.envId, *id) : std::nullopt;
        if (!item)
            return notFound(QStringLiteral("Prodotto non trovato."));
        const auto quantity = numberOf(request.jsonObject().value(QStringLiteral("quantita")));
        if (!quantity)
            return badRequest(QStringLiteral("Quantità non valida."));
        if (auto refused = checkUse(*item, quantity))
            return *refused;
        const Use use = applyUse(store, *item, quantity, userName(store, request));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("residuo"), use.residuo},
                          {QStringLiteral("finito"), use.finito}, {QStringLiteral("unita"), use.unita}});
    });

    server.route(QStringLiteral("GET"), base + QStringLiteral("/qr/:token"), DevServer::Access::Environment, [&store](Request &request) {
        // Items with a root lot are traced through lots; otherwise parent_item_id links are
        // followed instead.
        const auto item = itemWithToken(store, *request.envId, request.params.value(QStringLiteral("token")));
        if (!item)
            return notFound(QStringLiteral("Codice QR non riconosciuto."));
        QJsonArray chain;
        QJsonArray children;
        if (const auto lot = rootLotOf(store, *request.envId, idOf(*item))) {
            chain = entries(store, *request.envId, chainOf(store, *request.envId, *lot));
            children = entries(store, *request.envId, childLotsOf(store, *request.envId, idOf(*lot)));
        } else {
            QJsonObject current = *item;
            // Same bounded upward walk as chainOf, but over parent_item_id: the oldest ancestor
            // ends up first and the scanned item itself is not included.
            for (int guard = 0; guard < 100; ++guard) {
                const auto parentId = intOf(current.value(QStringLiteral("parent_item_id")));
                const auto parent = parentId ? rowOf(store, kItems, *request.envId, *parentId) : std::nullopt;
                if (!parent)
                    break;
                chain.prepend(itemEntry(*parent));
                current = *parent;
            }
            const qint64 itemId = idOf(*item);
            // Only direct children whose parent_item_id is this item are listed.
            for (const QJsonObject &c : rowsOf(store, kItems, *request.envId, [itemId](const QJsonObject &r) {
                     return intOf(r.value(QStringLiteral("parent_item_id"))) == itemId;
                 }))
                children.append(itemEntry(c));
        }
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("item"), itemJson(store, *request.envId, *item)},
                          {QStringLiteral("chain"), chain},
                          {QStringLiteral("children"), children}});
    });

    server.route(QStringLiteral("PUT"), base + QStringLiteral("/:id/fornitore"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        if (!id || !rowOf(store, kItems, *request.envId, *id))
            return notFound(QStringLiteral("Prodotto non trovato."));
        const QJsonValue supplier = request.jsonObject().value(QStringLiteral("fornitore_id"));
        // An explicit null clears both the supplier id and its copied name. A missing key is not
        // null, so it falls through and ends in 404.
        if (supplier.isNull()) {
            store.table(kItems).update(*id, {{QStringLiteral("fornitore_id"), QJsonValue::Null},
                                             {QStringLiteral("fornitore_nome"), QJsonValue::Null}});
            return Reply::ok({{QStringLiteral("ok"), true}});
        }
        // Only a JSON number is read as an id; a numeric string yields no id and a 404.
        const auto supplierId = supplier.isDouble() ? intOf(supplier) : std::nullopt;
        const auto row = supplierId ? rowOf(store, kSuppliers, *request.envId, *supplierId) : std::nullopt;
        if (!row)
            return notFound(QStringLiteral("Fornitore non trovato."));
        // The supplier's name is copied next to the id as it is at the time of linking.
        store.table(kItems).update(*id, {{QStringLiteral("fornitore_id"), *supplierId},
                                         {QStringLiteral("fornitore_nome"), row->value(QStringLiteral("nome"))}});
        return Reply::ok({{QStringLiteral("ok"), true}});
    });

    server.route(QStringLiteral("GET"), base + QStringLiteral("/:id/provenienza"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        const auto item = id ? rowOf(store, kItems, *request.envId, *id) : std::nullopt;
        if (!item)
            return notFound(QStringLiteral("Prodotto non trovato."));
        const auto supplierId = intOf(item->value(QStringLiteral("fornitore_id")));
        // A stored supplier id with no matching row gives a null supplier rather than an error.
        const auto supplier = supplierId ? rowOf(store, kSuppliers, *request.envId, *supplierId) : std::nullopt;
        const QJsonValue origin = item->value(QStringLiteral("provenienza"));
        // provenienza is passed on only when it is stored as a JSON object; any other stored value
        // is reported as null.
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("fornitore"), supplier ? QJsonValue(publicJson(*supplier)) : QJsonValue(QJsonValue::Null)},
                          {QStringLiteral("provenienza"), origin.isObject() ? origin : QJsonValue(QJsonValue::Null)}});
    });

    // What a preparation was made with, and what the item went into.
    server.route(QStringLiteral("GET"), base + QStringLiteral("/:id/produzione"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        if (!id || !rowOf(store, kItems, *request.envId, *id))
            return notFound(QStringLiteral("Prodotto non trovato."));
        QJsonArray madeWith;
        QJsonArray usedIn;
        // One pass over all production links of the environment fills both lists: links whose
        // product is this item go to fatto_con, links whose item source is this item go to
        // usato_in.
        for (const QJsonObject &link : rowsOf(store, kProduzione, *request.envId)) {
            const QJsonValue quantity = link.value(QStringLiteral("quantita"));
            const QJsonValue unit = link.value(QStringLiteral("unita"));
            if (intOf(link.value(QStringLiteral("prodotto_id"))) == *id) {
                // A label source is read from the labels table with its own field names (name,
                // origine_lotto) and has no QR token; links whose source row cannot be found are
                // skipped.
                const bool label = link.value(QStringLiteral("fonte_tipo")).toString() == QLatin1String("etichetta");
                const auto source = rowOf(store, label ? kLabels : kItems, *request.envId,
                                          intOf(link.value(QStringLiteral("fonte_id"))).value_or(0));
                if (!source)
                    continue;
                madeWith.append(QJsonObject{
                    {QStringLiteral("product_name"), source->value(label ? QStringLiteral("name") : QStringLiteral("product_name"))},
                    {QStringLiteral("batch_code"), label ? source->value(QStringLiteral("origine_lotto"))
                                                         : source->value(QStringLiteral("batch_code"))},
                    {QStringLiteral("scadenza"), source->value(QStringLiteral("expiry_date"))},
                    {QStringLiteral("quantita"), quantity.isUndefined() ? QJsonValue(QJsonValue::Null) : quantity},
                    {QStringLiteral("unita"), unit.isUndefined() ? QJsonValue(QJsonValue::Null) : unit},
                    {QStringLiteral("qr_token"), label ? QJsonValue(QJsonValue::Null) : source->value(QStringLiteral("qr_token"))},
                });
            } else if (link.value(QStringLiteral("fonte_tipo")).toString() != QLatin1String("etichetta")
                       && intOf(link.value(QStringLiteral("fonte_id"))) == *id) {
                const auto made = rowOf(store, kItems, *request.envId, intOf(link.value(QStringLiteral("prodotto_id"))).value_or(0));
                if (!made)
                    continue;
                usedIn.append(QJsonObject{
                    {QStringLiteral("product_name"), made->value(QStringLiteral("product_name"))},
                    {QStringLiteral("batch_code"), made->value(QStringLiteral("batch_code"))},
                    {QStringLiteral("prodotto_il"), made->value(QStringLiteral("created_at"))},
                    {QStringLiteral("quantita"), quantity.isUndefined() ? QJsonValue(QJsonValue::Null) : quantity},
                    {QStringLiteral("unita"), unit.isUndefined() ? QJsonValue(QJsonValue::Null) : unit},
                    {QStringLiteral("qr_token"), made->value(QStringLiteral("qr_token"))},
                });
            }
        }
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("fatto_con"), madeWith}, {QStringLiteral("usato_in"), usedIn}});
    });
}

// Lot routes; handlers share the same captured Store reference as the item routes.
void registerLotRoutes(DevServer &server)
{
    Store &store = server.store();

    // The item's own lot; asking again gives the same one.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create"), DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const auto itemId = intOf(body.value(QStringLiteral("expiry_item_id")));
        const auto item = itemId ? rowOf(store, kItems, *request.envId, *itemId) : std::nullopt;
        if (!item)
            return notFound(QStringLiteral("Prodotto non trovato."));
        // Asking again for an item that already has a root lot returns that lot and ignores the
        // quantity and unit in the body.
        if (const auto existing = rootLotOf(store, *request.envId, *itemId))
            return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("lot"), lotJson(store, *request.envId, *existing)}});
        const QJsonValue quantityValue = body.value(QStringLiteral("quantity"));
        const auto quantity = numberOf(quantityValue);
        // quantity is optional, but when given it must be a number above zero: 0 or -2 is refused.
        if (!(quantityValue.isUndefined() || quantityValue.isNull()) && !(quantity && *quantity > 0))
            return badRequest(QStringLiteral("Quantità non valida."));
        // A missing or non-string unit becomes "pz"; a string that is blank after trimming is
        // refused.
        const QString unit = body.value(QStringLiteral("unit")).toString(QStringLiteral("pz")).trimmed();
        if (unit.isEmpty())
            return badRequest(QStringLiteral("Unità non valida."));
        // Lot quantities are set only when the item has no numeric lot_quantita yet, so counts
        // already kept are never reset, even if a quantity is sent.
        if (quantity && !numberOf(item->value(QStringLiteral("lot_quantita")))) {
            store.table(kItems).update(*itemId, {{QStringLiteral("lot_quantita"), *quantity},
                                                 {QStringLiteral("lot_residuo"), *quantity},
                                                 {QStringLiteral("lot_unita"), unit}});
        }
        const QString batch = item->value(QStringLiteral("batch_code")).toString();
        const QJsonObject lot = store.table(kLots).insert({
            {QStringLiteral("environment_id"), *request.envId},
            {QStringLiteral("expiry_item_id"), *itemId},
            {QStringLiteral("parent_lot_id"), QJsonValue::Null},
            {QStringLiteral("lot_code"), batch.isEmpty() ? QStringLiteral("L%1").arg(*itemId, 4, 10, QLatin1Char('0')) : batch},
            {QStringLiteral("qr_token"), newQrToken()},
            {QStringLiteral("operator_name"), userName(store, request)},
            {QStringLiteral("created_at"), nowText(store)},
        });
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("lot"), lotJson(store, *request.envId, lot)}});
    });

    // Splits a lot into equal parts, each a stock item of its own with a lot under this one.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/lots/:id/split"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        const auto lot = id ? rowOf(store, kLots, *request.envId, *id) : std::nullopt;
        if (!lot)
            return notFound(QStringLiteral("Lotto non trovato."));
        const auto item = rowOf(store, kItems, *request.envId, intOf(lot->value(QStringLiteral("expiry_item_id"))).value_or(0));
        // Splitting needs the lot's item to exist and be active; otherwise 409.
        if (!item || !isActive(*item))
            return Reply::error(409, QStringLiteral("Il prodotto non è più disponibile."));
        const QJsonObject body = request.jsonObject();
        const QJsonArray parts = body.value(QStringLiteral("fractions")).toArray();
        if (parts.isEmpty() || parts.size() > kMaxParts)
            return badRequest(QStringLiteral("Indica da 1 a %1 parti.").arg(kMaxParts));
        QList<std::pair<double, QString>> sizes;
        for (const QJsonValue &p : parts) {
            const auto quantity = numberOf(p.toObject().value(QStringLiteral("quantity")));
            const QString unit = p.toObject().value(QStringLiteral("unit")).toString().trimmed();
            // Each part needs a quantity above zero and a unit that is not blank; !(q > 0) also
            // refuses NaN.
            if (!quantity || !(*quantity > 0) || unit.isEmpty())
                return badRequest(QStringLiteral("Parte non valida: servono quantità e unità."));
            sizes.append({*quantity, unit});
        }
        const QJsonValue expiryValue = body.value(QStringLiteral("expiry_date"));
        const auto expiry = dateOf(expiryValue);
        // A missing expiry_date lets the parts inherit the parent's; a value that is present but
        // unreadable is refused.
        if (!expiryValue.isUndefined() && !expiry)
            return badRequest(QStringLiteral("Data di scadenza non valida."));
        // scala takes the parts' total off lot_residuo, taglio takes one whole piece off it, and
        // tutto consumes the parent and marks every part as a porzione.
        const bool scala = body.value(QStringLiteral("scala")).toBool(false);
        const bool tutto = body.value(QStringLiteral("tutto")).toBool(false);
        const bool taglio = body.value(QStringLiteral("taglio")).toBool(false);

        const qint64 itemId = idOf(*item);
        const auto left = numberOf(item->value(QStringLiteral("lot_residuo")));
        const QString lotUnit = item->value(QStringLiteral("lot_unita")).toString();
        double total = 0;
        for (const auto &[quantity, unit] : sizes)
            total += quantity;
        QJsonObject itemChanges;
        const QString by = userName(store, request);
        // Traced for scala with 10 kg left: parts of 3 and 2 kg leave 5 and the item stays active;
        // 6 and 4 leave 0 and mark it consumed; 6 and 5 total 11 and are refused with 400.
        if (scala || taglio) {
            if (!left)
                return badRequest(QStringLiteral("Il lotto non ha una quantità nota da cui togliere le parti."));
            // A cut takes one whole piece off the lot, whatever the measure of its parts.
            if (taglio) {
                // A cut needs at least one whole unit left, and its parts are not checked against
                // the lot's unit.
                if (*left < 1 - 1e-9)
                    return badRequest(QStringLiteral("Non resta un pezzo intero da tagliare."));
            } else {
                for (const auto &[quantity, unit] : sizes) {
                    // With scala every part must be in the lot's unit, compared
                    // case-insensitively, since the total is taken straight off lot_residuo.
                    if (unit.compare(lotUnit, Qt::CaseInsensitive) != 0)
                        return badRequest(QStringLiteral("Le parti devono essere in %1, come il lotto.").arg(lotUnit));
                }
                if (total > *left + 1e-9)
                    return badRequest(
                        QStringLiteral("Le parti superano il residuo del lotto (%1 %2).").arg(QString::number(*left), lotUnit));
            }
            const double taken = taglio ? 1 : total;
            // Rounding noise snaps to zero: 0.3 left minus parts of 0.1 and 0.2 computes slightly
            // below zero, which becomes 0 and so marks the item consumed.
            const double rest = std::max(0.0, *left - taken) < 1e-9 ? 0 : *left - taken;
            itemChanges.insert(QStringLiteral("lot_residuo"), rest);
            // This branch does not set consumed_by; the tutto branch below sets all three
            // consumption fields.
            if (rest == 0 && !tutto) {
                itemChanges.insert(QStringLiteral("status"), QStringLiteral("consumed"));
                itemChanges.insert(QStringLiteral("consumed_at"), nowText(store));
            }
        }
        // tutto alone checks no quantities: the parent is consumed outright, and lot_residuo is
        // zeroed only if it had a numeric value.
        if (tutto) {
            itemChanges.insert(QStringLiteral("status"), QStringLiteral("consumed"));
            itemChanges.insert(QStringLiteral("consumed_at"), nowText(store));
            itemChanges.insert(QStringLiteral("consumed_by"), by);
            if (left)
                itemChanges.insert(QStringLiteral("lot_residuo"), 0);
        }

        const QString lotCode = lot->value(QStringLiteral("lot_code")).toString();
        // Numbering continues after the lot's existing children: a second split of lot "A" that
        // already has two children gives "A-3" onward.
        qint64 index = childLotsOf(store, *request.envId, *id).size();
        QJsonArray newLots;
        QJsonArray newItems;
        for (const auto &[quantity, unit] : sizes) {
            ++index;
            // Each part starts as a copy of the parent row, minus its id and its consumption,
            // removal and origin fields, so those start empty on the new item.
            QJsonObject part = *item;
            part.remove(QStringLiteral("id"));
            for (const char *key : {"consumed_at", "consumed_by", "removed_at", "removal_reason", "provenienza", "ricevimento_id"})
                part.remove(QLatin1String(key));
            // A cut part is always 1 "pz"; the requested measure goes only into the child lot's
            // notes.
            const double partQuantity = taglio ? 1 : quantity;
            const QString partUnit = taglio ? QStringLiteral("pz") : unit;
            part.insert(QStringLiteral("status"), QStringLiteral("active"));
            part.insert(QStringLiteral("is_fraction"), true);
            // porzione is true only for tutto splits; the listing's solo_porzioni filter reads it
            // together with parent_item_id.
            part.insert(QStringLiteral("porzione"), tutto);
            part.insert(QStringLiteral("parent_item_id"), itemId);
            part.insert(QStringLiteral("parent_product_name"), item->value(QStringLiteral("product_name")));
            part.insert(QStringLiteral("expiry_date"), expiry ? dateText(*expiry) : item->value(QStringLiteral("expiry_date")).toString());
            part.insert(QStringLiteral("lot_quantita"), partQuantity);
            part.insert(QStringLiteral("lot_residuo"), partQuantity);
            part.insert(QStringLiteral("lot_unita"), partUnit);
            part.insert(QStringLiteral("qr_token"), newQrToken());
            part.insert(QStringLiteral("operator_name"), by);
            part.insert(QStringLiteral("created_at"), nowText(store));
            // The part item is inserted before its lot so the lot can point at the new item's id.
            const QJsonObject partItem = store.table(kItems).insert(part);
            const QJsonObject partLot = store.table(kLots).insert({
                {QStringLiteral("environment_id"), *request.envId},
                {QStringLiteral("expiry_item_id"), idOf(partItem)},
                {QStringLiteral("parent_lot_id"), *id},
                {QStringLiteral("lot_code"), QStringLiteral("%1-%2").arg(lotCode).arg(index)},
                {QStringLiteral("qr_token"), newQrToken()},
                {QStringLiteral("notes"), taglio ? QJsonValue(QStringLiteral("Pezzo da %1 %2").arg(QString::number(quantity), unit))
                                                 : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("operator_name"), by},
                {QStringLiteral("created_at"), nowText(store)},
            });
            newItems.append(itemJson(store, *request.envId, partItem));
            newLots.append(lotJson(store, *request.envId, partLot));
        }
        // The parent is updated once, after all parts exist.
        if (!itemChanges.isEmpty())
            store.table(kItems).update(itemId, itemChanges);
        // Re-read so residuo in the reply is the value after the update; it is null when the
        // parent has no numeric lot_residuo.
        const auto after = rowOf(store, kItems, *request.envId, itemId);
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("lots"), newLots},
                          {QStringLiteral("items"), newItems},
                          {QStringLiteral("residuo"), after->value(QStringLiteral("lot_residuo")).isDouble()
                                                          ? after->value(QStringLiteral("lot_residuo"))
                                                          : QJsonValue(QJsonValue::Null)}});
    });

    // The item's lots and every lot split from them, parents before their parts.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/lots/tree/:id"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        if (!id || !rowOf(store, kItems, *request.envId, *id))
            return notFound(QStringLiteral("Prodotto non trovato."));
        // Starts from every lot attached to the item, then grows the list breadth-first, so
        // parents always come before their parts.
        QList<QJsonObject> tree = rowsOf(store, kLots, *request.envId, [&id](const QJsonObject &l) {
            return intOf(l.value(QStringLiteral("expiry_item_id"))) == *id;
        });
        QSet<qint64> seen;
        for (const QJsonObject &l : tree)
            seen.insert(idOf(l));
        // Indexed loop because tree grows while it is scanned; seen skips lots already listed,
        // which also stops any cycle.
        for (qsizetype i = 0; i < tree.size(); ++i) {
            for (const QJsonObject &child : childLotsOf(store, *request.envId, idOf(tree.at(i)))) {
                if (!seen.contains(idOf(child))) {
                    seen.insert(idOf(child));
                    tree.append(child);
                }
            }
        }
        QJsonArray lots;
        for (const QJsonObject &l : tree)
            lots.append(lotJson(store, *request.envId, l));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("lots"), lots}});
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/lots/qr/:token"), DevServer::Access::Environment, [&store](Request &request) {
        const QString token = request.params.value(QStringLiteral("token"));
        // A full scan of the environment's lots; if several share the token the first one found is
        // used.
        const auto found = rowsOf(store, kLots, *request.envId, [&token](const QJsonObject &l) {
            return l.value(QStringLiteral("qr_token")).toString() == token;
        });
        if (found.isEmpty())
            return notFound(QStringLiteral("Codice QR non riconosciuto."));
        const QJsonObject lot = found.first();
        // A lot's chain runs from its first ancestor down to the lot itself.
        QList<QJsonObject> chain = chainOf(store, *request.envId, lot);
        // Unlike the item QR route, the scanned lot ends its own chain.
        chain.append(lot);
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("lot"), lotJson(store, *request.envId, lot)},
                          {QStringLiteral("chain"), entries(store, *request.envId, chain)},
                          {QStringLiteral("children"), entries(store, *request.envId, childLotsOf(store, *request.envId, idOf(lot)))}});
    });
}

// Counts of what is in stock, expiring and thrown away, computed from the stored items.
void registerTraceabilityRoutes(DevServer &server)
{
    Store &store = server.store();
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/tracciabilita/sintesi"), DevServer::Access::Environment, [&store](Request &request) {
        const QDate day = today(store);
        const QList<QJsonObject> items = rowsOf(store, kItems, *request.envId);
        qint64 expired = 0, expiringToday = 0, withinThree = 0, active = 0, removed30 = 0;
        QMap<QDate, qint64> perDay;
        QMap<QDate, std::array<qint64, 3>> moves; // in, used, thrown away
        QMap<QString, qint64> perReason;
        QMap<QString, qint64> perProduct;
        // moves covers the seven days ending today (today-6 to today); perDay covers today and the
        // next six days.
        for (qint64 d = -6; d <= 0; ++d)
            moves.insert(day.addDays(d), {0, 0, 0});
        for (qint64 d = 0; d < 7; ++d)
            perDay.insert(day.addDays(d), 0);
        // An unreadable date becomes an invalid QDate, which is never a key in moves, so such an
        // item adds to no day.
        auto dayOf = [](const QJsonValue &v) { return dateOf(v).value_or(QDate()); };
        for (const QJsonObject &item : items) {
            const QString status = item.value(QStringLiteral("status")).toString(QStringLiteral("active"));
            const auto left = daysLeft(store, item);
            if (status == QLatin1String("active")) {
                ++active;
                // Expiry buckets do not overlap: negative days left is expired, 0 is today, and 1
                // to 3 is within three. An item with 2 days left counts in withinThree and in
                // perDay for today+2, while one with 8 days left falls outside perDay.
                if (left && *left < 0)
                    ++expired;
                else if (left && *left == 0)
                    ++expiringToday;
                else if (left && *left <= 3)
                    ++withinThree;
                if (left && perDay.contains(day.addDays(*left)))
                    ++perDay[day.addDays(*left)];
            }
            // Arrivals count whatever the item's current status.
            const QDate in = dayOf(item.value(QStringLiteral("created_at")));
            if (moves.contains(in))
                ++moves[in][0];
            const QDate used = dayOf(item.value(QStringLiteral("consumed_at")));
            // A use counts only while the item is still consumed, so an item set back to active
            // drops out of the usati column.
            if (status == QLatin1String("consumed") && moves.contains(used))
                ++moves[used][1];
            const QDate out = dayOf(item.value(QStringLiteral("removed_at")));
            if (status == QLatin1String("removed")) {
                if (moves.contains(out))
                    ++moves[out][2];
                // A removal on today or up to 30 days before counts toward removed30 and the
                // rankings; one 31 days back does not.
                if (out.isValid() && out.daysTo(day) <= 30) {
                    ++removed30;
                    ++perReason[item.value(QStringLiteral("removal_reason")).toString()];
                    ++perProduct[item.value(QStringLiteral("product_name")).toString()];
                }
            }
        }
        QJsonArray perDayList;
        // QMap iterates in key order, so both day lists come out oldest first.
        for (auto it = perDay.begin(); it != perDay.end(); ++it)
            perDayList.append(QJsonObject{{QStringLiteral("giorno"), dateText(it.key())}, {QStringLiteral("quanti"), it.value()}});
        QJsonArray moveList;
        for (auto it = moves.begin(); it != moves.end(); ++it) {
            moveList.append(QJsonObject{{QStringLiteral("giorno"), dateText(it.key())},
                                        {QStringLiteral("entrati"), it.value()[0]},
                                        {QStringLiteral("usati"), it.value()[1]},
                                        {QStringLiteral("buttati"), it.value()[2]}});
        }
        // Stable sort by count, highest first, so equal counts keep the QMap's key order; only the
        // first limit entries are returned. A missing reason or name is counted under an empty
        // string.
        auto ranked = [](const QMap<QString, qint64> &counts, const QString &key, qsizetype limit) {
            QList<std::pair<QString, qint64>> sorted;
            for (auto it = counts.begin(); it != counts.end(); ++it)
                sorted.append({it.key(), it.value()});
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
            QJsonArray out;
            for (const auto &[name, n] : sorted.first(std::min(limit, sorted.size())))
                out.append(QJsonObject{{key, name}, {QStringLiteral("quanti"), n}});
            return out;
        };
        return Reply::ok({{QStringLiteral("ok"), true},
                          {QStringLiteral("scaduti"), expired},
                          {QStringLiteral("oggi"), expiringToday},
                          {QStringLiteral("tre_giorni"), withinThree},
                          {QStringLiteral("attivi"), active},
                          {QStringLiteral("rimossi_30gg"), removed30},
                          {QStringLiteral("per_giorno"), perDayList},
                          {QStringLiteral("movimenti"), moveList},
                          {QStringLiteral("per_motivo"), ranked(perReason, QStringLiteral("motivo"), 10)},
                          {QStringLiteral("piu_buttati"), ranked(perProduct, QStringLiteral("product_name"), 5)}});
    });
}

} // namespace

// Registers the item, lot and traceability routes on the given server.
void registerStockRoutes(DevServer &server)
{
    registerItemRoutes(server);
    registerLotRoutes(server);
    registerTraceabilityRoutes(server);
}

} // namespace devserver
