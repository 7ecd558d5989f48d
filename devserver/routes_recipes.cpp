/*
 * Serves the environment's ingredient catalogue, its saved recipes and two routes that suggest and
 * record preparations. Recipes are checked by recipeFields and recipeIngredients and returned
 * through recipeJson. The ideas route gathers the active stock items and labels that have not
 * expired into Source entries sorted by days left. It matches them by name against the venue's
 * active recipes and a built-in book, keeping and ranking only ideas that use something expiring
 * within the window. The prepara route checks every chosen source before writing, then stocks the
 * preparation, draws down or consumes the sources and logs one production row per source.
 */
#include "dev_server.h"
#include "routes.h"
#include "stock_records.h"

#include <QJsonArray>
#include <algorithm>

namespace devserver {

using namespace daily;
using namespace stock;

namespace {

// The configuration's recipe editor also offers "semilavorato" (a base for other preparations).
const QStringList kProductTypes{QStringLiteral("finito"), QStringLiteral("lavorato"), QStringLiteral("semilavorato")};
// Cap on ingredient search results, applied after sorting.
constexpr qsizetype kMaxSearch = 20;
// Upper bound for expiry days accepted by daysField.
constexpr qint64 kMaxExpiryDays = 3650;

// Staples every kitchen is assumed to have.
const QStringList kPantry{QStringLiteral("sale"), QStringLiteral("pepe"), QStringLiteral("olio"), QStringLiteral("aceto"),
                          QStringLiteral("zucchero"), QStringLiteral("farina"), QStringLiteral("acqua"),
                          QStringLiteral("aglio"), QStringLiteral("prezzemolo"), QStringLiteral("basilico")};

// An empty dose means the book gives no amount.
struct BookIngredient {
    const char *nome;
    const char *dose;
};
// giorni fills the same slot in an idea as a saved recipe's default_expiry_days.
struct BookIdea {
    const char *chiave;
    const char *nome;
    const char *categoria;
    int porzioni;
    int giorni;
    const char *procedimento;
    QList<BookIngredient> ingredienti;
};

// The stand-in's own small recipe book.
const QList<BookIdea> &book()
{
    // Built on first call and shared by every request; chiave becomes the idea's key, whereas
    // saved recipes get locale- followed by their id.
    static const QList<BookIdea> ideas{
        {"frittata-verdure", "Frittata di verdure", "Secondi", 4, 2,
         "Sbatti le uova con il parmigiano, unisci le verdure saltate in padella e cuoci a fuoco basso da entrambi i lati.",
         {{"Uova", "6"}, {"Zucchine", "300 g"}, {"Parmigiano", "50 g"}, {"Olio", ""}, {"Sale", ""}}},
        {"pasta-pomodoro-mozzarella", "Pasta pomodoro e mozzarella", "Primi", 4, 1,
         "Cuoci la pasta, condiscila con la passata scaldata e aggiungi la mozzarella a cubetti fuori dal fuoco.",
         {{"Pasta", "320 g"}, {"Passata di pomodoro", "400 ml"}, {"Mozzarella", "250 g"}, {"Basilico", ""}, {"Olio", ""}}},
        {"lasagne-ragu", "Lasagne al ragù", "Primi", 6, 3,
         "Alterna sfoglia, ragù e besciamella in teglia, completa con il parmigiano e cuoci in forno a 180 °C per 40 minuti.",
         {{"Ragù di carne", "1 kg"}, {"Besciamella", "500 ml"}, {"Sfoglia", "500 g"}, {"Parmigiano", "100 g"}}},
        {"insalata-caprese", "Insalata caprese", "Antipasti", 2, 1,
         "Affetta pomodori e mozzarella, alternali nel piatto e condisci con olio, sale e basilico.",
         {{"Mozzarella", "250 g"}, {"Pomodori", "300 g"}, {"Basilico", ""}, {"Olio", ""}, {"Sale", ""}}},
        {"vellutata-verdure", "Vellutata di verdure", "Primi", 4, 3,
         "Cuoci le verdure nel brodo, frulla e completa con un filo d'olio e la panna.",
         {{"Zucchine", "400 g"}, {"Patate", "300 g"}, {"Panna", "100 ml"}, {"Brodo", "1 l"}, {"Sale", ""}}},
    };
    return ideas;
}

// A whole number of days as stored (null when absent); none when it is not one.
std::optional<QJsonValue> daysField(const QJsonValue &v)
{
    // Absent and null both become an explicit null, which callers store as is. A present value
    // must be a JSON number whose whole value is from 0 to 3650; non-numbers, and values intOf
    // rejects, map to -1 and fail the range check.
    if (v.isUndefined() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    const qint64 n = v.isDouble() ? intOf(v).value_or(-1) : -1;
    if (n < 0 || n > kMaxExpiryDays)
        return std::nullopt;
    return QJsonValue(n);
}

bool containsEither(const QString &a, const QString &b)
{
    // Matches when either name contains the other, ignoring case, so the ingredient "Mozzarella"
    // matches the stock item "Mozzarella di bufala" and the reverse. An empty string is contained
    // in every string, so empty names are kept from matching at all.
    return !a.isEmpty() && !b.isEmpty() && (a.contains(b, Qt::CaseInsensitive) || b.contains(a, Qt::CaseInsensitive));
}

// A stock item or an active label that can supply an ingredient, soonest to expire first.
struct Source {
    QString tipo;
    QJsonObject row;
    QString nome;
    qint64 giorni = 0;
    QString scadenza;
};

// Rows with no computable days left, or already past expiry, are left out; 0 days, expiring today,
// is kept.
QList<Source> sourcesOf(Store &store, qint64 envId)
{
    QList<Source> sources;
    for (const QJsonObject &item : rowsOf(store, kItems, envId, isActive)) {
        const auto left = daysLeft(store, item);
        if (left && *left >= 0)
            sources.append({QStringLiteral("prodotto"), item, item.value(QStringLiteral("product_name")).toString(), *left,
                            item.value(QStringLiteral("expiry_date")).toString()});
    }
    for (const QJsonObject &label : rowsOf(store, kLabels, envId, isActive)) {
        const auto left = daysLeft(store, label);
        if (left && *left >= 0)
            sources.append({QStringLiteral("etichetta"), label, label.value(QStringLiteral("name")).toString(), *left,
                            label.value(QStringLiteral("expiry_date")).toString()});
    }
    // Items are appended before labels and stable_sort keeps that order among equal days, so on a
    // tie a stock item is offered before a label.
    std::stable_sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) { return a.giorni < b.giorni; });
    return sources;
}

QJsonObject sourceJson(const Source &s, const QString &ingredient)
{
    // The lot code comes from origine_lotto for a label and batch_code for a stock item. Residue
    // and unit are passed only when they have the expected JSON type, otherwise null. abbinamento
    // is esatto only for a case-insensitive exact name match; the substring matches of
    // containsEither give simile.
    const bool label = s.tipo == QLatin1String("etichetta");
    const QJsonValue residue = s.row.value(QStringLiteral("lot_residuo"));
    const QJsonValue unit = s.row.value(QStringLiteral("lot_unita"));
    return {
        {QStringLiteral("tipo"), s.tipo},
        {QStringLiteral("id"), idOf(s.row)},
        {QStringLiteral("nome"), s.nome},
        {QStringLiteral("giorni"), s.giorni},
        {QStringLiteral("scadenza"), s.scadenza},
        {QStringLiteral("lotto"), s.row.value(label ? QStringLiteral("origine_lotto") : QStringLiteral("batch_code")).toString()},
        {QStringLiteral("residuo"), residue.isDouble() ? residue : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("unita"), unit.isString() ? unit : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("abbinamento"), s.nome.compare(ingredient, Qt::CaseInsensitive) == 0 ? QStringLiteral("esatto")
                                                                                             : QStringLiteral("simile")},
    };
}

// porzioni is a JSON value so saved recipes can send null; giorni defaults to 3.
struct Candidate {
    QString chiave;
    QString nome;
    QString categoria;
    QJsonValue porzioni;
    qint64 giorni = 3;
    QString procedimento;
    QList<std::pair<QString, QString>> ingredienti; // name, dose
    bool delLocale = false;
};

// An idea: each ingredient with its sources; kept only when something in it is about to expire.
std::optional<std::pair<QJsonObject, qint64>> ideaOf(const Candidate &c, const QList<Source> &sources, qint64 window)
{
    QJsonArray ingredients;
    qint64 expiring = 0;
    qint64 missing = 0;
    // soonest starts past the window, so the first expiring match always lowers it.
    qint64 soonest = window + 1;
    // Sources are sorted by days left, so the first match is the one that expires soonest. It
    // decides the state and becomes fonte, and the other matches go to alternative in the same
    // order.
    for (const auto &[name, dose] : c.ingredienti) {
        QList<const Source *> matches;
        for (const Source &s : sources) {
            if (containsEither(s.nome, name))
                matches.append(&s);
        }
        QString state;
        QJsonObject ingredient{{QStringLiteral("nome"), name}, {QStringLiteral("dose"), dose}};
        if (!matches.isEmpty()) {
            // A matched ingredient is scade when its soonest source falls within the window,
            // otherwise magazzino; only scade counts toward expiring and soonest.
            state = matches.first()->giorni <= window ? QStringLiteral("scade") : QStringLiteral("magazzino");
            ingredient.insert(QStringLiteral("fonte"), sourceJson(*matches.first(), name));
            QJsonArray others;
            for (qsizetype i = 1; i < matches.size(); ++i)
                others.append(sourceJson(*matches.at(i), name));
            ingredient.insert(QStringLiteral("alternative"), others);
            if (state == QLatin1String("scade")) {
                ++expiring;
                soonest = std::min(soonest, matches.first()->giorni);
            }
        } else if (kPantry.contains(name.toLower())) {
            state = QStringLiteral("dispensa");
        } else {
            state = QStringLiteral("manca");
            ++missing;
        }
        ingredient.insert(QStringLiteral("stato"), state);
        ingredients.append(ingredient);
    }
    // An idea with nothing expiring is dropped, even when every ingredient is in stock.
    if (expiring == 0)
        return std::nullopt;
    // The score returned below gives 1000 per expiring ingredient, minus 10 per day until the
    // soonest expiry and 1 per missing ingredient. Two expiring, the soonest in 1 day, one
    // missing: 2000 - 10 - 1 = 1989; one expiring today with nothing missing: 1000. With the
    // window capped at 30 the day term is at most 300.
    const QJsonObject idea{
        {QStringLiteral("chiave"), c.chiave},       {QStringLiteral("nome"), c.nome},
        {QStringLiteral("categoria"), c.categoria}, {QStringLiteral("porzioni"), c.porzioni},
        {QStringLiteral("giorni"), c.giorni},       {QStringLiteral("procedimento"), c.procedimento},
        {QStringLiteral("ingredienti"), ingredients}, {QStringLiteral("mancano"), missing},
        {QStringLiteral("del_locale"), c.delLocale},
    };
    // Ideas that save more, and sooner, come first.
    return std::pair{idea, expiring * 1000 - soonest * 10 - missing};
}

QJsonObject recipeJson(const QJsonObject &row)
{
    // sort_order is the ingredient's position in the stored array, from 0, so clients see the
    // order as saved.
    QJsonObject out = publicJson(row);
    QJsonArray ingredients;
    qint64 order = 0;
    for (const QJsonValue &v : row.value(QStringLiteral("ingredients")).toArray()) {
        QJsonObject i = v.toObject();
        i.insert(QStringLiteral("sort_order"), order++);
        ingredients.append(i);
    }
    out.insert(QStringLiteral("ingredients"), ingredients);
    // description and default_expiry_days are always present in the output, as null when the row
    // lacks them.
    for (const char *key : {"description", "default_expiry_days"})
        out.insert(QLatin1String(key), row.value(QLatin1String(key)).isUndefined() ? QJsonValue(QJsonValue::Null) : row.value(QLatin1String(key)));
    return out;
}

// {"name", "allergen"} objects with a name each.
std::optional<Reply> recipeIngredients(const QJsonValue &value, QJsonArray &out)
{
    // Each element needs a non-blank name; a non-object element becomes an empty object and is
    // refused for that. The allergen may be absent, null or a string, and a blank one is dropped.
    // Both are stored trimmed. The first bad element stops the check; out may then hold earlier
    // ones, and callers drop it on refusal.
    if (!value.isArray())
        return badRequest(QStringLiteral("Ingredienti non validi."));
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QStringLiteral("name")).toString().trimmed();
        const QJsonValue allergen = o.value(QStringLiteral("allergen"));
        if (name.isEmpty())
            return badRequest(QStringLiteral("Ogni ingrediente deve avere un nome."));
        if (!(allergen.isUndefined() || allergen.isNull() || allergen.isString()))
            return badRequest(QStringLiteral("Allergene non valido."));
        QJsonObject i{{QStringLiteral("name"), name}};
        if (allergen.isString() && !allergen.toString().trimmed().isEmpty())
            i.insert(QStringLiteral("allergen"), allergen.toString().trimmed());
        out.append(i);
    }
    return std::nullopt;
}

std::optional<Reply> recipeFields(Store &store, qint64 envId, std::optional<qint64> self, const QJsonObject &body,
                                  QJsonObject &fields)
{
    // Checks run in a fixed order and fields is filled only after all of them pass, so callers can
    // insert or update with it directly.
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return badRequest(QStringLiteral("Il nome della ricetta è obbligatorio."));
    // A missing or non-string type falls back to lavorato.
    const QString type = body.value(QStringLiteral("product_type")).toString(QStringLiteral("lavorato"));
    if (!kProductTypes.contains(type))
        return badRequest(QStringLiteral("Tipo di prodotto non valido."));
    const auto days = daysField(body.value(QStringLiteral("default_expiry_days")));
    if (!days)
        return badRequest(QStringLiteral("Giorni di scadenza non validi."));
    const QJsonValue description = body.value(QStringLiteral("description"));
    if (!(description.isUndefined() || description.isNull() || description.isString()))
        return badRequest(QStringLiteral("Descrizione non valida."));
    // Names must be unique among the environment's active recipes, ignoring case; rows without
    // is_active count as active. self excludes the recipe being edited; for a new recipe the
    // comparison is against 0.
    const bool taken = !rowsOf(store, kRecipes, envId, [&](const QJsonObject &r) {
                            return idOf(r) != self.value_or(0) && r.value(QStringLiteral("is_active")).toBool(true)
                                && r.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0;
                        }).isEmpty();
    if (taken)
        return Reply::error(409, QStringLiteral("Esiste già una ricetta con questo nome."));
    QJsonArray ingredients;
    // recipeIngredients refuses anything that is not an array, so a full save must send the
    // ingredient list too, even an empty one.
    if (auto refused = recipeIngredients(body.value(QStringLiteral("ingredients")), ingredients))
        return refused;
    fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("product_type"), type);
    fields.insert(QStringLiteral("default_expiry_days"), *days);
    // A blank description is stored as null, a non-blank one as sent, without trimming.
    fields.insert(QStringLiteral("description"), description.toString().trimmed().isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                                            : QJsonValue(description.toString()));
    fields.insert(QStringLiteral("ingredients"), ingredients);
    return std::nullopt;
}

void registerIngredientRoutes(DevServer &server)
{
    Store &store = server.store();
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/ingredients"), DevServer::Access::Environment, [&store](Request &request) {
        const QString q = request.queryValue(QStringLiteral("q")).trimmed();
        QList<QJsonObject> found;
        // Fewer than 2 characters after trimming gives an empty list rather than every ingredient.
        if (q.size() >= 2) {
            found = rowsOf(store, kIngredients, *request.envId, [&q](const QJsonObject &i) {
                return i.value(QStringLiteral("name")).toString().contains(q, Qt::CaseInsensitive);
            });
        }
        // Names that begin with the text first.
        sortBy(found, [&q](const QJsonObject &a, const QJsonObject &b) {
            const QString na = a.value(QStringLiteral("name")).toString();
            const QString nb = b.value(QStringLiteral("name")).toString();
            const bool sa = na.startsWith(q, Qt::CaseInsensitive);
            const bool sb = nb.startsWith(q, Qt::CaseInsensitive);
            // Within the same prefix status names go alphabetically, ignoring case; for q "pom",
            // "Pomodori" comes before "Salsa di pomodoro".
            return sa != sb ? sa : na.compare(nb, Qt::CaseInsensitive) < 0;
        });
        QJsonArray list;
        // At most kMaxSearch (20) entries are returned, after sorting.
        for (const QJsonObject &i : found.first(std::min(found.size(), kMaxSearch)))
            list.append(publicJson(i));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("ingredients"), list}});
    });

    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/ingredients"), DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            return badRequest(QStringLiteral("Il nome dell'ingrediente è obbligatorio."));
        const auto days = daysField(body.value(QStringLiteral("default_days")));
        if (!days)
            return badRequest(QStringLiteral("Giorni non validi."));
        // Works as an upsert on the name, ignoring case. A new name is inserted with no allergen;
        // an existing one keeps its stored spelling.
        const auto existing = rowsOf(store, kIngredients, *request.envId, [&name](const QJsonObject &i) {
            return i.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0;
        });
        QJsonObject row;
        if (existing.isEmpty()) {
            row = store.table(kIngredients).insert({{QStringLiteral("environment_id"), *request.envId},
                                                    {QStringLiteral("name"), name},
                                                    {QStringLiteral("allergen"), QJsonValue::Null},
                                                    {QStringLiteral("default_days"), *days}});
        } else {
            // default_days is overwritten only when the request sends a number; null or absent
            // leaves the stored value.
            if (!days->isNull())
                store.table(kIngredients).update(idOf(existing.first()), {{QStringLiteral("default_days"), *days}});
            row = *store.table(kIngredients).find(idOf(existing.first()));
        }
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("ingredient"), publicJson(row)}});
    });
}

void registerRecipeListRoutes(DevServer &server)
{
    Store &store = server.store();
    const QString base = QStringLiteral("/haccp/recipes");

    server.route(QStringLiteral("GET"), base, DevServer::Access::Environment, [&store](Request &request) {
        // Only the exact text true filters; any other value lists inactive recipes too. Rows
        // without is_active count as active.
        const bool onlyActive = request.queryValue(QStringLiteral("active")) == QLatin1String("true");
        QList<QJsonObject> rows = rowsOf(store, kRecipes, *request.envId, [onlyActive](const QJsonObject &r) {
            return !onlyActive || r.value(QStringLiteral("is_active")).toBool(true);
        });
        sortBy(rows, [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("name")).toString().compare(b.value(QStringLiteral("name")).toString(), Qt::CaseInsensitive) < 0;
        });
        QJsonArray list;
        for (const QJsonObject &r : rows)
            list.append(recipeJson(r));
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("recipes"), list}});
    });

    server.route(QStringLiteral("POST"), base, DevServer::Access::Environment, [&store](Request &request) {
        // New recipes start active; the creation time is added only after validation passes.
        QJsonObject fields{{QStringLiteral("environment_id"), *request.envId}, {QStringLiteral("is_active"), true}};
        if (auto refused = recipeFields(store, *request.envId, std::nullopt, request.jsonObject(), fields))
            return *refused;
        fields.insert(QStringLiteral("created_at"), nowText(store));
        const QJsonObject row = store.table(kRecipes).insert(fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("recipe"), recipeJson(row)}});
    });

    // A full save, or the ingredients alone.
    server.route(QStringLiteral("PUT"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        // The recipe must belong to the request's environment, otherwise 404.
        const auto id = pathId(request);
        if (!id || !rowOf(store, kRecipes, *request.envId, *id))
            return notFound(QStringLiteral("Ricetta non trovata."));
        const QJsonObject body = request.jsonObject();
        QJsonObject fields;
        // A body with name is a full save through recipeFields, where is_active changes only when
        // sent as a boolean; a body without name replaces only the ingredient list.
        if (body.contains(QStringLiteral("name"))) {
            if (auto refused = recipeFields(store, *request.envId, id, body, fields))
                return *refused;
            const QJsonValue active = body.value(QStringLiteral("is_active"));
            if (active.isBool())
                fields.insert(QStringLiteral("is_active"), active);
        } else {
            QJsonArray ingredients;
            if (auto refused = recipeIngredients(body.value(QStringLiteral("ingredients")), ingredients))
                return *refused;
            fields.insert(QStringLiteral("ingredients"), ingredients);
        }
        // Only the validated fields are updated; the reply reads the row back.
        store.table(kRecipes).update(*id, fields);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("recipe"), recipeJson(*rowOf(store, kRecipes, *request.envId, *id))}});
    });

    server.route(QStringLiteral("DELETE"), base + QStringLiteral("/:id"), DevServer::Access::Environment, [&store](Request &request) {
        const auto id = pathId(request);
        if (!id || !rowOf(store, kRecipes, *request.envId, *id))
            return notFound(QStringLiteral("Ricetta non trovata."));
        // Uses remove on the table rather than setting is_active to false.
        store.table(kRecipes).remove(*id);
        return Reply::ok({{QStringLiteral("ok"), true}});
    });

    // Ideas that use what expires within "giorni" days, from the venue's recipes and the book.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/ricette/idee"), DevServer::Access::Environment, [&store](Request &request) {
        bool ok = false;
        // A missing, malformed or out-of-range giorni (0 to 30 allowed) falls back to 7.
        qint64 window = request.queryValue(QStringLiteral("giorni")).toLongLong(&ok);
        if (!ok || window < 0 || window > 30)
            window = 7;
        const QList<Source> sources = sourcesOf(store, *request.envId);
        // in_scadenza counts every source within the window, whether or not any idea uses it.
        qint64 expiring = 0;
        for (const Source &s : sources) {
            if (s.giorni <= window)
                ++expiring;
        }
        QList<Candidate> candidates;
        // Inactive recipes are skipped. A saved recipe has no servings or doses, and its days come
        // from default_expiry_days, or 3 when that is not a whole number.
        for (const QJsonObject &r : rowsOf(store, kRecipes, *request.envId, [](const QJsonObject &r) {
                 return r.value(QStringLiteral("is_active")).toBool(true);
             })) {
            Candidate c;
            c.chiave = QStringLiteral("locale-%1").arg(idOf(r));
            c.nome = r.value(QStringLiteral("name")).toString();
            c.categoria = QStringLiteral("Ricette del locale");
            c.porzioni = QJsonValue(QJsonValue::Null);
            c.giorni = intOf(r.value(QStringLiteral("default_expiry_days"))).value_or(3);
            c.procedimento = r.value(QStringLiteral("description")).toString();
            for (const QJsonValue &i : r.value(QStringLiteral("ingredients")).toArray())
                c.ingredienti.append({i.toObject().value(QStringLiteral("name")).toString(), QString()});
            c.delLocale = true;
            candidates.append(c);
        }
        // Book ideas follow the venue's recipes in candidates.
        for (const BookIdea &b : book()) {
            Candidate c{QString::fromUtf8(b.chiave), QString::fromUtf8(b.nome), QString::fromUtf8(b.categoria), b.porzioni,
                        b.giorni, QString::fromUtf8(b.procedimento), {}, false};
            for (const BookIngredient &i : b.ingredienti)
                c.ingredienti.append({QString::fromUtf8(i.nome), QString::fromUtf8(i.dose)});
            candidates.append(c);
        }
        QList<std::pair<QJsonObject, qint64>> ideas;
        for (const Candidate &c : candidates) {
            if (auto idea = ideaOf(c, sources, window))
                ideas.append(*idea);
        }
        // Highest score first; stable_sort keeps the venue's recipes ahead of book ideas with the
        // same score, since they were added first.
        std::stable_sort(ideas.begin(), ideas.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        QJsonArray list;
        for (const auto &[idea, score] : ideas)
            list.append(idea);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("in_scadenza"), expiring}, {QStringLiteral("idee"), list}});
    });

    // A preparation from an idea: what it used is taken off the stock (labels used up when
    // said), and the preparation is stocked with its expiry.
    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/ricette/prepara"), DevServer::Access::Environment, [&store](Request &request) {
        const QJsonObject body = request.jsonObject();
        const qint64 envId = *request.envId;
        const QString name = body.value(QStringLiteral("nome")).toString().trimmed();
        if (name.isEmpty())
            return badRequest(QStringLiteral("Indica il nome della preparazione."));
        const auto expiry = dateOf(body.value(QStringLiteral("scadenza")));
        // The expiry must be a date no earlier than today; today itself is accepted.
        if (!expiry || *expiry < today(store))
            return badRequest(QStringLiteral("Data di scadenza non valida."));
        const QJsonValue quantityValue = body.value(QStringLiteral("quantita"));
        const auto quantity = numberOf(quantityValue);
        // quantita is optional, but when sent it must be a number above 0; it becomes the lot's
        // quantity and residue.
        if (!quantityValue.isUndefined() && !(quantity && *quantity > 0))
            return badRequest(QStringLiteral("Quantità non valida."));
        const QJsonValue unitValue = body.value(QStringLiteral("unita"));
        if (!(unitValue.isUndefined() || unitValue.isString()))
            return badRequest(QStringLiteral("Unità non valida."));
        // Holds what each source needs once validation is over, so the writes below do not read
        // the request again.
        struct Used {
            bool label;
            QJsonObject row;
            std::optional<double> quantity;
            bool consumed;
        };
        QList<Used> used;
        QStringList names;
        // Every source is checked before anything is written, so a refusal at any step leaves the
        // store unchanged. A missing or non-array ingredienti simply means no sources.
        for (const QJsonValue &v : body.value(QStringLiteral("ingredienti")).toArray()) {
            const QJsonObject o = v.toObject();
            const bool label = o.value(QStringLiteral("tipo")).toString() == QLatin1String("etichetta");
            const auto id = intOf(o.value(QStringLiteral("id")));
            const auto row = id ? rowOf(store, label ? kLabels : kItems, envId, *id) : std::nullopt;
            const QString what = o.value(QStringLiteral("nome")).toString();
            // A source must still exist among the environment's labels or items, as tipo says, and
            // be active; otherwise 409, naming it as the client sent it.
            if (!row || !isActive(*row))
                return Reply::error(409, QStringLiteral("%1 non è più disponibile.").arg(what));
            const QJsonValue q = o.value(QStringLiteral("quantita"));
            if (!q.isUndefined() && !numberOf(q))
                return badRequest(QStringLiteral("Quantità non valida per %1.").arg(what));
            // Only stock items go through checkUse with the requested quantity; labels are not
            // checked against any quantity.
            if (!label) {
                if (auto refused = checkUse(*row, numberOf(q)))
                    return *refused;
            }
            used.append({label, *row, numberOf(q), o.value(QStringLiteral("consumata")).toBool(false)});
            // The stored names, not the client's, make up ingredients_text, which is null when no
            // source was given.
            names.append(label ? row->value(QStringLiteral("name")).toString() : row->value(QStringLiteral("product_name")).toString());
        }
        const QString by = userName(store, request);
        const QString now = nowText(store);
        QJsonObject fields{
            {QStringLiteral("environment_id"), envId},
            {QStringLiteral("product_name"), name},
            {QStringLiteral("product_type"), QStringLiteral("lavorato")},
            {QStringLiteral("expiry_date"), dateText(*expiry)},
            {QStringLiteral("production_date"), dateText(today(store))},
            {QStringLiteral("ingredients_text"), names.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(names.join(QStringLiteral(", ")))},
            {QStringLiteral("recipe_name"), body.value(QStringLiteral("ricetta")).toString()},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("qr_token"), newQrToken()},
            {QStringLiteral("operator_name"), by},
            {QStringLiteral("created_at"), now},
        };
        // Lot fields are set only when a quantity was sent; the unit falls back to pz when unita
        // is absent.
        if (quantity) {
            fields.insert(QStringLiteral("lot_quantita"), *quantity);
            fields.insert(QStringLiteral("lot_residuo"), *quantity);
            fields.insert(QStringLiteral("lot_unita"), unitValue.toString(QStringLiteral("pz")));
        }
        QJsonObject item = store.table(kItems).insert(fields);
        // The batch code needs the new row's id, so it is written in a second update after the
        // insert: with id 42 it is PREP-, today's date as yyyyMMdd, then -42. The local copy is
        // updated as well so the reply shows it.
        const QString batch = QStringLiteral("PREP-%1-%2").arg(today(store).toString(QStringLiteral("yyyyMMdd"))).arg(idOf(item));
        store.table(kItems).update(idOf(item), {{QStringLiteral("batch_code"), batch}});
        item.insert(QStringLiteral("batch_code"), batch);
        // A label is marked consumed only when consumata was true, and a stock item is drawn down
        // only when a quantity was given, with applyUse supplying the unit recorded. Every source,
        // used up or not, gets a production row linking it to the new item.
        for (const Used &u : used) {
            QString unit;
            if (u.label) {
                if (u.consumed)
                    store.table(kLabels).update(idOf(u.row), {{QStringLiteral("status"), QStringLiteral("consumed")},
                                                              {QStringLiteral("consumed_at"), now}});
            } else if (u.quantity) {
                unit = applyUse(store, u.row, u.quantity, by).unita;
            }
            store.table(kProduzione).insert({{QStringLiteral("environment_id"), envId},
                                             {QStringLiteral("prodotto_id"), idOf(item)},
                                             {QStringLiteral("fonte_tipo"), u.label ? QStringLiteral("etichetta") : QStringLiteral("prodotto")},
                                             {QStringLiteral("fonte_id"), idOf(u.row)},
                                             {QStringLiteral("quantita"), u.quantity ? QJsonValue(*u.quantity) : QJsonValue(QJsonValue::Null)},
                                             {QStringLiteral("unita"), unit.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(unit)}});
        }
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("item"), itemJson(store, envId, item)}});
    });
}

} // namespace

void registerRecipeRoutes(DevServer &server)
{
    // Ingredient routes first, then recipe and idea routes.
    registerIngredientRoutes(server);
    registerRecipeListRoutes(server);
}

} // namespace devserver
