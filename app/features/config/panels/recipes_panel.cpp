/*
 * Lists the venue's recipes and edits them in a bottom sheet. RecipesLoader is created once per
 * StateScope and fetches through the scope's current HaccpApi. It reloads when the config refresh
 * changes and reloads or resets when the session's API changes. RecipesPanel attaches to that
 * shared loader in collega and redraws its rows on each change. It opens RecipeEditor for create
 * or edit and asks for confirmation before a delete. A save or delete ends with
 * notifyConfigChanged on the scope, and only when the work finished and the scope still exists.
 */
#include "features/config/panels/recipes_panel.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/fuoco.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace haccp {

namespace {

// The api is taken by value as a shared_ptr, so the coroutine frame holds its own reference for
// the whole request even if the scope later swaps its API.
QCoro::Task<QList<Recipe>> fetchRecipes(std::shared_ptr<HaccpApi> api)
{
    co_return co_await api->listRecipes(false);
}

} // namespace

// The constructor parents each loader to the scope, so a later call with the same scope finds that
// instance among the direct children and returns it. Every panel on one scope therefore shares one
// cached list.
RecipesLoader &RecipesLoader::of(StateScope &scope)
{
    if (auto *loader = scope.findChild<RecipesLoader *>(QString(), Qt::FindDirectChildrenOnly))
        return *loader;
    return *new RecipesLoader(scope);
}

RecipesLoader::RecipesLoader(StateScope &scope)
{
    // Being a child of the scope gives the loader the scope's lifetime and makes it findable by
    // of().
    setParent(&scope);
    // The fetch function and the connections outlive this constructor, so they reach the scope
    // through a QPointer that turns null when the scope is destroyed.
    QPointer<StateScope> s(&scope);
    setFetch([s]() -> QCoro::Task<QList<Recipe>> {
        // With the scope gone there is no API to call, so the fetch fails with an error instead of
        // touching a destroyed object.
        if (!s)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        return fetchRecipes(s->haccpApi());
    });
    connect(&scope.configRefresh(), &StateHolder::changed, this, [this] { reload(); });
    // Another session's recipes are not this one's.
    connect(&scope, &StateScope::haccpApiChanged, this, [this, s] {
        // A session with a user gets a fresh list; otherwise reset() drops the cached one.
        if (s && config::sessioneConUtente(*s))
            reload();
        else
            reset();
    });
}

// ---- the list ----

RecipesPanel::RecipesPanel(QWidget *parent)
    : PannelloConfig(QStringLiteral("ricette"), QStringLiteral("Nessuna ricetta. Premi + per crearne una."), QStringLiteral("Nuova ricetta"),
                     parent)
{
    setObjectName(QStringLiteral("RecipesPanel"));
    lista()->setAccessibleName(QStringLiteral("Ricette"));
}

// Worked example: two ingredients, no default expiry, active gives "2 ingredienti". Only the
// presence of defaultExpiryDays is tested, so a stored 0 still shows as "0 gg".
QString RecipesPanel::sottotitolo(const Recipe &recipe)
{
    QString text = QString::number(recipe.ingredients.size()) + QStringLiteral(" ingredienti");
    if (recipe.defaultExpiryDays)
        text += QStringLiteral(" • ") + QString::number(*recipe.defaultExpiryDays) + QStringLiteral(" gg");
    if (!recipe.isActive)
        text += QStringLiteral(" • Disattivata");
    return text;
}

// Connecting before loadOnce and rendering straight away lets the panel show the loader's current
// state (waiting, error or an already cached list) without waiting for the first change signal.
void RecipesPanel::collega(StateScope &scope)
{
    m_recipes = &RecipesLoader::of(scope);
    connect(m_recipes, &StateHolder::changed, this, &RecipesPanel::render);
    m_recipes->loadOnce();
    render();
}

// Does nothing before collega has attached a loader.
void RecipesPanel::ricarica()
{
    if (m_recipes)
        m_recipes->reload();
}

// The cases are checked in order. With neither data nor error it waits. With an error and no load
// running it shows the message, even over older rows. With an error while a reload runs it waits
// if there are no rows yet, or keeps showing the old rows.
void RecipesPanel::render()
{
    if (!m_recipes || (!m_recipes->hasData() && !m_recipes->hasError())) {
        mostraAttesa();
        return;
    }
    if (!m_recipes->isLoading() && m_recipes->hasError()) {
        mostraErrore(ApiClient::errMessage(m_recipes->error()));
        return;
    }
    if (!m_recipes->hasData()) {
        mostraAttesa();
        return;
    }
    // Rows follow the loader's order, so the index passed to azione is an index into data().
    QList<RigaLista> righe;
    for (const Recipe &r : *m_recipes->data()) {
        RigaLista riga;
        riga.icona = QStringLiteral("restaurant_menu");
        riga.iconaAccento = true;
        riga.titolo = r.name;
        riga.sottotitolo = sottotitolo(r);
        riga.azioni = {config::azioneModifica(), config::azioneElimina()};
        righe.append(riga);
    }
    mostraRighe(std::move(righe));
}

void RecipesPanel::nuovo()
{
    // No recipe means the editor opens empty and save creates a new one.
    spawn(edit(std::nullopt));
}

void RecipesPanel::azione(int index, const QString &nome)
{
    // The index is checked against the current data, which a reload may have shortened or cleared
    // since the row was drawn.
    if (!m_recipes || !m_recipes->data() || index < 0 || index >= m_recipes->data()->size())
        return;
    // A copy, so a reload during the edit or the confirmation cannot invalidate the recipe being
    // used.
    const Recipe recipe = m_recipes->data()->at(index);
    if (nome == QLatin1String("modifica"))
        spawn(edit(recipe));
    else if (nome == QLatin1String("elimina"))
        spawn(elimina(recipe));
}

QCoro::Task<> RecipesPanel::edit(std::optional<Recipe> recipe)
{
    if (!scope())
        co_return;
    // The sheet is awaited, and the panel may lose its scope meanwhile; only a true result with
    // the scope still alive announces the change.
    QPointer<StateScope> s(scope());
    const QVariant result = co_await BottomSheet::open(this, new RecipeEditor(*s, std::move(recipe)));
    if (result.toBool() && s)
        notifyConfigChanged(*s);
}

QCoro::Task<> RecipesPanel::elimina(Recipe recipe)
{
    // After each await the panel may already be destroyed, so self is checked before using it.
    QPointer<RecipesPanel> self(this);
    // A second press while this one asks or runs does nothing.
    auto turno = scritture().inizia(QString::number(recipe.id));
    if (!turno)
        co_return;
    const bool ok = co_await config::chiediElimina(this, QStringLiteral("Vuoi eliminare \"%1\"?").arg(recipe.name));
    // Stops on a cancelled confirmation, a destroyed panel or a detached scope.
    if (!ok || !self || !scope())
        co_return;
    QPointer<StateScope> s(scope());
    // The API is taken before the await, so the request goes to the session current when it was
    // confirmed.
    const auto api = s->haccpApi();
    try {
        co_await api->deleteRecipe(recipe.id);
    } catch (...) {
        // On failure only a snack is shown and no change is announced, so the list keeps the
        // recipe.
        if (self)
            showAppSnack(self, QStringLiteral("Non eliminata: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
        co_return;
    }
    if (s)
        notifyConfigChanged(*s);
}

// ---- the editor ----

RecipeEditor::RecipeEditor(StateScope &scope, std::optional<Recipe> recipe, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_recipe(std::move(recipe))
{
    // A new recipe reads its defaults from a default-constructed Recipe. Its type starts as
    // "lavorato", and so does an existing one whose server type is empty.
    const Recipe r = m_recipe.value_or(Recipe{});
    m_type = m_recipe ? r.productType : QStringLiteral("lavorato");
    if (m_type.isEmpty())
        m_type = QStringLiteral("lavorato");

    QVBoxLayout *column = admin::colonnaFoglio(this, QStringLiteral("recipeEditor"), QStringLiteral("ricettaTitolo"),
                                               m_recipe ? QStringLiteral("Modifica ricetta") : QStringLiteral("Nuova ricetta"));
    m_name = campo(QStringLiteral("ricettaNome"), QStringLiteral("Nome"), {}, this);
    m_name.edit->setText(r.name);
    column->addWidget(m_name.box);
    // A description may take more than a line: Return starts a new one, two show at once.
    auto *descriptionBox = new QWidget(this);
    auto *descriptionColumn = new QVBoxLayout(descriptionBox);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(6);
    auto *descriptionLabel = new QLabel(QStringLiteral("Descrizione"), descriptionBox);
    descriptionLabel->setObjectName(QStringLiteral("ricettaDescrizioneEtichetta"));
    descriptionLabel->setProperty("role", QStringLiteral("muted"));
    descriptionLabel->setProperty("fieldLabel", true);
    descriptionColumn->addWidget(descriptionLabel);
    m_description = new QPlainTextEdit(descriptionBox);
    m_description->setObjectName(QStringLiteral("ricettaDescrizione"));
    m_description->setAccessibleName(QStringLiteral("Descrizione"));
    // Tab moves on to the next field instead of typing a tab into the description.
    m_description->setTabChangesFocus(true);
    m_description->setPlainText(r.description.value_or(QString()));
    // Two lines plus 26 px for frame and padding: with a line spacing of 17 px the box is 60 px
    // high.
    m_description->setFixedHeight(QFontMetrics(m_description->font()).lineSpacing() * 2 + 26);
    descriptionLabel->setBuddy(m_description);
    descriptionColumn->addWidget(m_description);
    column->addWidget(descriptionBox);

    auto *side = new QHBoxLayout;
    side->setSpacing(10);
    auto *typeBox = new QWidget(this);
    auto *typeColumn = new QVBoxLayout(typeBox);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    typeColumn->setSpacing(6);
    typeColumn->addWidget(config::etichetta(QStringLiteral("Tipo prodotto"), typeBox));
    m_typeBox = new QComboBox(typeBox);
    rotellaSoloConFuoco(m_typeBox);
    m_typeBox->setObjectName(QStringLiteral("ricettaTipo"));
    m_typeBox->setAccessibleName(QStringLiteral("Tipo prodotto"));
    m_typeBox->setMinimumHeight(44);
    m_typeBox->addItem(QStringLiteral("Lavorato"), QStringLiteral("lavorato"));
    m_typeBox->addItem(QStringLiteral("Semilavorato"), QStringLiteral("semilavorato"));
    // Another type from the server is shown as it is and sent back unless changed.
    if (m_typeBox->findData(m_type) < 0)
        m_typeBox->addItem(m_type, m_type);
    // After the insert above, findData always finds m_type, so the combo never starts with no
    // selection.
    m_typeBox->setCurrentIndex(m_typeBox->findData(m_type));
    // activated fires only on a user's pick, so m_type keeps the server's value until the user
    // changes it.
    connect(m_typeBox, &QComboBox::activated, this, [this](int index) { m_type = m_typeBox->itemData(index).toString(); });
    typeColumn->addWidget(m_typeBox);
    side->addWidget(typeBox, 1, Qt::AlignTop);
    const Campo days = campo(QStringLiteral("ricettaGiorni"), QStringLiteral("Scadenza (gg)"), {}, this);
    m_days = days.edit;
    // Digits are only a hint to the input method; any text can still arrive, and save treats
    // non-numeric text as no expiry.
    m_days->setInputMethodHints(Qt::ImhDigitsOnly);
    if (r.defaultExpiryDays)
        m_days->setText(QString::number(*r.defaultExpiryDays));
    side->addWidget(days.box, 1, Qt::AlignTop);
    column->addLayout(side);

    auto *heading = new QLabel(QStringLiteral("Ingredienti"), this);
    heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(heading);
    m_righe = new QVBoxLayout;
    m_righe->setSpacing(6);
    column->addLayout(m_righe);
    // One row per stored ingredient; a recipe with none, including a new one, gets a single empty
    // row to type into.
    for (const RecipeIngredient &i : r.ingredients)
        addRow(i.name, i.allergen.value_or(QString()));
    if (m_ings.isEmpty())
        addRow({}, {});
    auto *aggiungi = new QPushButton(materialIcon(QStringLiteral("add"), accentOf(this), 20), QStringLiteral("Aggiungi ingrediente"), this);
    aggiungi->setObjectName(QStringLiteral("ricettaAggiungiIngrediente"));
    aggiungi->setFlat(true);
    aggiungi->setCursor(Qt::PointingHandCursor);
    aggiungi->setStyleSheet(QStringLiteral("QPushButton { color: palette(highlight); font-weight: 600; padding: 6px 10px; }"));
    connect(aggiungi, &QPushButton::clicked, this, [this] {
        addRow({}, {});
        // The new row is last in m_ings, so its name field takes the focus.
        m_ings.last().name->setFocus();
    });
    column->addWidget(aggiungi, 0, Qt::AlignLeft);

    m_piede = admin::piedeFoglio(column, QStringLiteral("ricetta"), this);
    connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
    admin::chiediSeModificato(this, m_piede.salva);
}

void RecipeEditor::addRow(const QString &name, const QString &allergen)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("ricettaIngrediente"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *nameEdit = new QLineEdit(name, row);
    nameEdit->setObjectName(QStringLiteral("ricettaIngredienteNome"));
    nameEdit->setPlaceholderText(QStringLiteral("Nome ingrediente"));
    nameEdit->setAccessibleName(QStringLiteral("Nome ingrediente"));
    nameEdit->setMinimumHeight(40);
    line->addWidget(nameEdit, 3);
    auto *allergenEdit = new QLineEdit(allergen, row);
    allergenEdit->setObjectName(QStringLiteral("ricettaIngredienteAllergene"));
    allergenEdit->setPlaceholderText(QStringLiteral("Allergene"));
    allergenEdit->setAccessibleName(QStringLiteral("Allergene"));
    allergenEdit->setMinimumHeight(40);
    line->addWidget(allergenEdit, 2);
    auto *remove = admin::bottoneIcona(QStringLiteral("ricettaIngredienteTogli"), QStringLiteral("delete"), QStringLiteral("Elimina"), row);
    remove->setIcon(materialIcon(QStringLiteral("delete"), dangerOf(this), 22));
    // The lambda captures the row widget, which identifies its entry in m_ings.
    connect(remove, &QToolButton::clicked, this, [this, row] { removeRow(row); });
    line->addWidget(remove);
    m_righe->addWidget(row);
    m_ings.append({row, nameEdit, allergenEdit});
}

void RecipeEditor::removeRow(QWidget *row)
{
    // Dropping the entry first means save no longer reads this row, even before the widget is
    // gone.
    m_ings.removeIf([row](const IngRow &r) { return r.row == row; });
    row->hide();
    // The call comes from the row's own delete button, so the widget is deleted later rather than
    // inside its child's clicked signal. Removing every row leaves none, and save then asks for an
    // ingredient.
    row->deleteLater();
}

QCoro::Task<> RecipeEditor::save()
{
    // A busy save button drops repeated presses; a destroyed scope leaves nothing to save to.
    if (m_piede.salva->isBusy() || !m_scope)
        co_return;
    QList<RecipeIngredient> ingredients;
    // Blank names are skipped and an allergen is sent only when non-blank. Example: rows
    // ("Farina","glutine"), ("  ",""), ("Uova","") give two ingredients, the second without an
    // allergen.
    for (const IngRow &r : std::as_const(m_ings)) {
        const QString name = r.name->text().trimmed();
        if (name.isEmpty())
            continue;
        RecipeIngredient i;
        i.name = name;
        const QString allergen = r.allergen->text().trimmed();
        if (!allergen.isEmpty())
            i.allergen = allergen;
        ingredients.append(i);
    }
    const QString name = m_name.edit->text().trimmed();
    // Both messages are set before returning, so the user sees every problem at once, and an empty
    // string clears an earlier one.
    setFieldError(m_name, name.isEmpty() ? QStringLiteral("Serve il nome") : QString());
    m_piede.errore->setMessage(ingredients.isEmpty() ? QStringLiteral("Scrivi almeno un ingrediente.") : QString());
    if (name.isEmpty() || ingredients.isEmpty())
        co_return;

    HaccpApi::RecipeOptions options;
    const QString description = m_description->toPlainText().trimmed();
    if (!description.isEmpty())
        options.description = description;
    if (m_recipe)
        options.id = m_recipe->id;
    bool isInt = false;
    // "5" gives 5; an empty field or "5 gg" fails to parse and sends no expiry, which clears a
    // stored one.
    const qint64 days = m_days->text().trimmed().toLongLong(&isInt);
    const std::optional<qint64> expiry = isInt ? std::optional<qint64>(days) : std::nullopt;
    // Type, API and self are captured before the await, since the editor may close while the
    // request runs.
    const QString type = m_type;
    const auto api = m_scope->haccpApi();
    QPointer<RecipeEditor> self(this);
    m_piede.salva->setBusy(true);
    QString failure;
    try {
        co_await api->saveRecipe(expiry, ingredients, name, type, options);
    } catch (...) {
        failure = QStringLiteral("Non salvata: ") + ApiClient::errMessage(std::current_exception());
    }
    // An empty failure means success; the outcome is reported only if the editor still exists.
    if (self)
        admin::esitoSalvataggio(self, failure, m_piede);
}

} // namespace haccp
