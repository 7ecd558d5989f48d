/*
 * Drives the suggestions under a product-name field. A text edit or a focus change runs update,
 * which filters the recipes in memory or, for a finished product, awaits the injected catalogue
 * search; showOptions then passes the names to SuggestionList. The list filters the field's keys,
 * so the field keeps the focus while the arrows, Enter and Escape act on the list. A click or
 * Enter emits chosen, and choose writes the name back and calls the recipe or finished-product
 * callback. A generation counter is bumped by every update, type change and choice, so a search
 * answer that arrives late is dropped.
 */
#include "features/expiry/product_autocomplete.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Case-insensitive equality of whole names, used to hide a list whose only entry is exactly what
// was typed.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

ProdOption ProdOption::finished(const QString &name, std::optional<qint64> days)
{
    return {name, days, std::nullopt};
}

ProdOption ProdOption::recipeOf(const Recipe &recipe)
{
    return {recipe.name, recipe.defaultExpiryDays, recipe};
}

QList<ProdOption> recipeOptions(const QList<Recipe> &recipes, const QString &text)
{
    // Trimmed, so a text of only spaces counts as blank and lists every recipe.
    const QString q = text.trimmed();
    QList<Recipe> candidates;
    for (const Recipe &r : recipes) {
        if (q.isEmpty() || r.name.contains(q, Qt::CaseInsensitive))
            candidates.append(r);
    }
    // Example: with recipes "Ragù" and "Ragù bianco", the text "ragù" matches both and shows both.
    // The text "ragù bianco" leaves one candidate equal to the text, so the list closes once the
    // name is complete.
    if (candidates.size() == 1 && sameName(candidates.first().name, q))
        return {};
    QList<ProdOption> out;
    for (const Recipe &r : std::as_const(candidates))
        out.append(ProdOption::recipeOf(r));
    return out;
}

QList<ProdOption> catalogueOptions(const QList<RecipeIngredient> &found, const QString &text)
{
    // The search has already filtered the catalogue answer; only a single exact match is
    // suppressed, compared with the trimmed text.
    if (found.size() == 1 && sameName(found.first().name, text.trimmed()))
        return {};
    QList<ProdOption> out;
    for (const RecipeIngredient &i : found)
        out.append(ProdOption::finished(i.name, i.defaultDays));
    return out;
}

// ---- the list under a field ----

SuggestionList::SuggestionList(QLineEdit *field, QWidget *parent) : QWidget(parent), m_field(field)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_model = new QStandardItemModel(this);
    m_view = new QListView(this);
    m_view->setModel(m_model);
    // The field keeps the focus while a suggestion is clicked.
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setMouseTracking(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setUniformItemSizes(true);
    // The width is capped here and again in show.
    m_view->setMaximumWidth(kMaxWidth);
    column->addWidget(m_view, 0, Qt::AlignLeft);
    onThemeChange(m_view, [this] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        m_view->setStyleSheet(QStringLiteral("QListView { border: 1px solid %1; border-radius: 8px; background: %2; }"
                                             " QListView::item { padding: 6px 10px; }"
                                             " QListView::item:hover, QListView::item:selected { background: %3; color: %4; }")
                                  .arg(c.border.name(), c.surface.name(), c.hover.name(), c.text.name()));
    });
    // The row index lines up with the names passed to show, because show appends the rows in that
    // order.
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) { emit chosen(index.row()); });
    // This filter on the field lets the keys reach the list while the focus stays in the field.
    m_field->installEventFilter(this);
    // Starts hidden; only show with at least one name reveals it.
    setVisible(false);
}

void SuggestionList::show(const QStringList &names)
{
    m_names = names;
    // Cleared before the emptiness check, so an empty call also leaves no stale rows and resets
    // the current index.
    m_model->clear();
    for (const QString &n : names)
        m_model->appendRow(new QStandardItem(n));
    if (names.isEmpty()) {
        setVisible(false);
        return;
    }
    // Two frames plus 2, plus each row's hint, capped at kMaxHeight so that long lists scroll.
    // Example: a frame of 1 and three rows of 30 give 2 + 2 + 90 = 94.
    int height = 2 * m_view->frameWidth() + 2;
    for (int i = 0; i < m_model->rowCount(); ++i)
        height += m_view->sizeHintForRow(i);
    m_view->setFixedHeight(std::min(kMaxHeight, height));
    // Follows the field's width, but at least 200 and at most kMaxWidth: a field of 150 gives 200,
    // a field of 500 gives 400.
    m_view->setFixedWidth(std::min(kMaxWidth, std::max(200, m_field->width())));
    setVisible(true);
}

void SuggestionList::hideList()
{
    m_names.clear();
    m_model->clear();
    setVisible(false);
}

bool SuggestionList::eventFilter(QObject *watched, QEvent *event)
{
    // The window's Escape closes the whole sheet: while the list is open the field claims the key,
    // so that Escape closes the list alone and what was typed stays.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride && isVisible()
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (watched == m_field && event->type() == QEvent::KeyPress && isVisible()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int rows = m_model->rowCount();
        // -1 while no row is highlighted, since clearing the model resets the current index.
        const int current = m_view->currentIndex().row();
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            // Down from -1 goes to row 0; Up stops at row 0 and Down stops at the last row.
            const int next = key->key() == Qt::Key_Down ? std::min(rows - 1, current + 1) : std::max(0, current - 1);
            m_view->setCurrentIndex(m_model->index(next, 0));
            return true;
        }
        // Enter with no highlighted row is not claimed and passes on to the field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current >= 0) {
            emit chosen(current);
            return true;
        }
        // The key press itself closes the list; the ShortcutOverride branch above only claims the
        // key.
        if (key->key() == Qt::Key_Escape) {
            hideList();
            return true;
        }
    }
    // Other keys, and every event while the list is hidden, pass through, so typing still edits
    // the field.
    return QWidget::eventFilter(watched, event);
}

// ---- the product-name field ----

ProductAutocomplete::ProductAutocomplete(QString productType, QLineEdit *name, QList<Recipe> recipes, Search search,
                                         std::function<void(QString, std::optional<qint64>)> onFinished,
                                         std::function<void(Recipe)> onRecipe, std::function<void()> onNameChanged, QWidget *parent)
    : QWidget(parent), m_type(std::move(productType)), m_name(name), m_recipes(std::move(recipes)), m_search(std::move(search)),
      m_onFinished(std::move(onFinished)), m_onRecipe(std::move(onRecipe)), m_onNameChanged(std::move(onNameChanged))
{
    setObjectName(QStringLiteral("ProductAutocomplete"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("prodottoEtichetta"));
    label->setProperty("role", QStringLiteral("titleSmall"));
    // The buddy lets the label's mnemonic move the focus to the field.
    label->setBuddy(m_name);
    column->addWidget(label);
    // The field handed in is reparented into this widget's own column.
    m_name->setParent(this);
    column->addWidget(m_name);
    auto *icon = m_name->addAction(materialIcon(QStringLiteral("search"), mutedOf(this), 20), QLineEdit::LeadingPosition);
    Q_UNUSED(icon);
    m_list = new SuggestionList(m_name, this);
    m_list->setObjectName(QStringLiteral("prodottoSuggerimenti"));
    column->addWidget(m_list);
    // This filter watches focus changes; the list's own filter on the same field handles the keys.
    m_name->installEventFilter(this);
    connect(m_list, &SuggestionList::chosen, this, &ProductAutocomplete::choose);
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        // Runs for every edit, including the setText made by choose.
        if (m_onNameChanged)
            m_onNameChanged();
        // m_choosing skips the update that choose's own setText would start; that update would
        // reopen the list on the chosen name.
        if (!m_choosing)
            spawn(update());
    });
    // Sets the label and hint and clears the options for the starting type.
    setProductType(m_type);
}

void ProductAutocomplete::setProductType(const QString &productType)
{
    m_type = productType;
    // A search still pending for the former type is discarded when it returns.
    ++m_generation;
    if (auto *label = findChild<QLabel *>(QStringLiteral("prodottoEtichetta")))
        label->setText(isFinito() ? QStringLiteral("Prodotto finito") : QStringLiteral("Ricetta (lavorato)"));
    m_name->setPlaceholderText(isFinito() ? QStringLiteral("Cerca o scrivi un prodotto…") : QStringLiteral("Cerca o scrivi una ricetta…"));
    m_name->setAccessibleName(isFinito() ? QStringLiteral("Prodotto finito") : QStringLiteral("Ricetta (lavorato)"));
    showOptions({});
}

void ProductAutocomplete::setRecipes(QList<Recipe> recipes)
{
    m_recipes = std::move(recipes);
    // Only a recipe field being edited refreshes now; otherwise the next focus or edit uses the
    // new recipes.
    if (!isFinito() && m_name->hasFocus())
        spawn(update());
}

bool ProductAutocomplete::eventFilter(QObject *watched, QEvent *event)
{
    // Focus in shows suggestions for the current text; focus out reaches the first check in update
    // and hides them.
    if (watched == m_name && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        spawn(update());
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> ProductAutocomplete::update()
{
    // Each run takes a new generation, so only the latest run can show what it finds.
    const int generation = ++m_generation;
    if (!m_name->hasFocus()) {
        showOptions({});
        co_return;
    }
    const QString text = m_name->text();
    if (!isFinito()) {
        showOptions(recipeOptions(m_recipes, text));
        co_return;
    }
    const QString q = text.trimmed();
    // Fewer than two characters, or no search function, shows nothing and no query is sent.
    if (q.size() < 2 || !m_search) {
        showOptions({});
        co_return;
    }
    // The widget may be destroyed while the search is awaited; the QPointer reveals that
    // afterwards.
    QPointer<ProductAutocomplete> self(this);
    QList<RecipeIngredient> found;
    try {
        found = co_await m_search(q);
    } catch (...) {
        // A failed search offers nothing new and says nothing.
        co_return;
    }
    // A newer text, a lost focus or another type has taken over meanwhile.
    if (!self || generation != m_generation)
        co_return;
    // Passes the untrimmed text; catalogueOptions trims it itself.
    showOptions(catalogueOptions(found, text));
}

void ProductAutocomplete::showOptions(QList<ProdOption> options)
{
    // Names are kept in the same order as m_options, so a row number maps back to its option.
    m_options = std::move(options);
    QStringList names;
    for (const ProdOption &o : std::as_const(m_options))
        names.append(o.name);
    m_list->show(names);
}

void ProductAutocomplete::choose(int row)
{
    // A row outside the current options, such as one from a stale click, is ignored.
    if (row < 0 || row >= m_options.size())
        return;
    // Copied, because showOptions below replaces m_options.
    const ProdOption o = m_options.at(row);
    // Cancels any search in flight, so its answer cannot reopen the list over the chosen name.
    ++m_generation;
    m_choosing = true;
    m_name->setText(o.name);
    m_choosing = false;
    showOptions({});
    // Recipes go to onRecipe; catalogue names go to onFinished with their default days, which may
    // be empty.
    if (o.recipe) {
        if (m_onRecipe)
            m_onRecipe(*o.recipe);
    } else if (m_onFinished) {
        m_onFinished(o.name, o.days);
    }
}

} // namespace haccp
