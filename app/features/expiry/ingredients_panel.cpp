/*
 * Builds the foldable ingredients section of a preparation form and keeps it in step with a pick
 * list owned by the caller. The panel edits that QList<IngredientPick> through a pointer: it
 * ticks, removes, adds and sets photos, then calls onChanged. Nothing in the panel rebuilds its
 * rows after such an edit, so they change only when render is called again. Typing in the field
 * starts a search coroutine on each keystroke. A generation counter drops replies that an earlier
 * keystroke started, and suggestions already in the list are filtered out. Photos come from the
 * onPickPhoto callback and are matched back to their pick by name.
 */
#include "features/expiry/ingredients_panel.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/expiry/product_autocomplete.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/app_icons.h"
#include "widgets/photo_field.h"
#include "widgets/scheda_cliccabile.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Side in pixels of the photo thumbnail in a row.
constexpr int kThumb = 34;

// The icon is set inside onThemeChange so it is repainted in the muted colour of the current
// theme. The tip also serves as the accessible name.
QToolButton *smallButton(QWidget *parent, const QString &name, const QString &icon, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(20, 20));
    onThemeChange(b, [b, icon] { b->setIcon(materialIcon(icon, mutedOf(b), 20)); });
    return b;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // The line colour follows the theme's border colour through onThemeChange.
    onThemeChange(line, [line] { line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(borderOf(line).name())); });
    return line;
}

} // namespace

IngredientsPanel::IngredientsPanel(QList<IngredientPick> *picks, bool open, std::function<void()> onToggle,
                                   std::function<void()> onChanged, Search search, QString serverBase, PickPhoto onPickPhoto,
                                   QWidget *parent)
    : QFrame(parent), m_picks(picks), m_open(open), m_onToggle(std::move(onToggle)), m_onChanged(std::move(onChanged)),
      m_search(std::move(search)), m_serverBase(std::move(serverBase)), m_onPickPhoto(std::move(onPickPhoto))
{
    setObjectName(QStringLiteral("IngredientsPanel"));
    onThemeChange(this, [this] {
        setStyleSheet(QStringLiteral("QFrame#IngredientsPanel { border: 1px solid %1; border-radius: 10px; }").arg(borderOf(this).name()));
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header only reports a click through onToggle; it does not fold the body itself. The body
    // opens or closes only when render(open) is called.
    auto *header = new SchedaCliccabile([this] {
        if (m_onToggle)
            m_onToggle();
    }, this);
    header->setObjectName(QStringLiteral("ingredientiTesta"));
    header->setAccessibleName(QStringLiteral("Ingredienti"));
    m_header = header;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 10, 12, 10);
    headerRow->setSpacing(8);
    auto *icon = new QLabel(header);
    headerRow->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Ingredienti"), header);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    headerRow->addWidget(title);
    // Shows "(ticked/total)" and is refilled by every render.
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("ingredientiConteggio"));
    m_count->setProperty("role", QStringLiteral("muted"));
    headerRow->addWidget(m_count);
    headerRow->addStretch(1);
    m_arrow = new QLabel(header);
    headerRow->addWidget(m_arrow);
    onThemeChange(icon, [icon] { setIconPixmap(icon, QStringLiteral("list"), accentOf(icon), 20); });
    column->addWidget(header);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("ingredientiCorpo"));
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 8);
    body->setSpacing(0);
    body->addWidget(divider(m_body));
    auto *rowsBox = new QWidget(m_body);
    m_rows = new QVBoxLayout(rowsBox);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(0);
    body->addWidget(rowsBox);
    body->addWidget(divider(m_body));
    auto *searchBox = new QWidget(m_body);
    auto *searchColumn = new QVBoxLayout(searchBox);
    searchColumn->setContentsMargins(12, 8, 12, 0);
    searchColumn->setSpacing(4);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    m_field = new QLineEdit(searchBox);
    m_field->setObjectName(QStringLiteral("ingredientiCerca"));
    m_field->setPlaceholderText(QStringLiteral("Cerca o aggiungi ingrediente…"));
    m_field->setAccessibleName(QStringLiteral("Cerca o aggiungi ingrediente"));
    auto *lens = m_field->addAction(materialIcon(QStringLiteral("search"), mutedOf(this), 20), QLineEdit::LeadingPosition);
    Q_UNUSED(lens);
    searchRow->addWidget(m_field, 1);
    auto *addButton = smallButton(searchBox, QStringLiteral("ingredientiAggiungi"), QStringLiteral("add"), QStringLiteral("Aggiungi come nuovo"));
    searchRow->addWidget(addButton);
    searchColumn->addLayout(searchRow);
    // The list belongs to the search field. Its chosen(row) is an index into m_offered, which
    // search keeps aligned with the names shown.
    m_suggestions = new SuggestionList(m_field, searchBox);
    m_suggestions->setObjectName(QStringLiteral("ingredientiSuggerimenti"));
    searchColumn->addWidget(m_suggestions);
    body->addWidget(searchBox);
    column->addWidget(m_body);

    // The field is cleared before adding. That fires textChanged, and the resulting search sees
    // empty text and hides the suggestions. The text typed is cleared even when add rejects it as
    // a duplicate.
    const auto addTyped = [this] {
        const QString text = m_field->text();
        m_field->clear();
        addNew(text);
    };
    connect(addButton, &QToolButton::clicked, this, addTyped);
    // Enter on a highlighted suggestion chooses it (the list takes it first); otherwise it adds.
    connect(m_field, &QLineEdit::returnPressed, this, addTyped);
    // Every keystroke starts a new search. Earlier ones keep running, but their replies are
    // dropped by the generation check.
    connect(m_field, &QLineEdit::textChanged, this, [this] { spawn(this->search()); });
    connect(m_suggestions, &SuggestionList::chosen, this, [this](int row) {
        // The row is checked against m_offered because the list and the offered entries may no
        // longer match.
        if (row < 0 || row >= m_offered.size())
            return;
        const RecipeIngredient chosen = m_offered.at(row);
        // Bumping the generation makes any search still in flight ignore its reply, so it cannot
        // reopen the list just closed.
        ++m_generation;
        m_field->clear();
        m_suggestions->hideList();
        m_offered.clear();
        // A catalogue choice keeps its allergen and is not marked nuovo.
        add(chosen.name, chosen.allergen);
    });
    // The first render uses the open flag given by the caller.
    render(m_open);
}

void IngredientsPanel::render(bool open)
{
    m_open = open;
    qsizetype selected = 0;
    for (const IngredientPick &p : std::as_const(*m_picks))
        selected += p.selected ? 1 : 0;
    // For example, three picks with two ticked read "(2/3)".
    m_count->setText(QStringLiteral("(%1/%2)").arg(selected).arg(m_picks->size()));
    setIconPixmap(m_arrow, open ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"), mutedOf(this), 22);
    // Body visibility is set on every call, even when the rows are left as they are below.
    m_body->setVisible(open);
    // Rows are remade only when what they show changed, so a tick keeps its focus.
    if (m_shown && m_shown->first == open && m_shown->second == *m_picks)
        return;
    // m_shown keeps a copy of the picks. IngredientPick's defaulted == compares every field, so a
    // change in a tick, a photo or an allergen forces a rebuild.
    m_shown = std::pair(open, *m_picks);
    QString focusName;
    int focusRow = -1;
    // Before the rows are destroyed, the focused child's object name and the row number from its
    // "ingrediente_N" ancestor are remembered. "ingrediente_" is 12 characters long, so mid(12) of
    // "ingrediente_3" gives 3.
    if (QWidget *f = QApplication::focusWidget(); f && m_rows->parentWidget()->isAncestorOf(f)) {
        focusName = f->objectName();
        for (QWidget *w = f; w && w != m_rows->parentWidget(); w = w->parentWidget()) {
            if (w->objectName().startsWith(QStringLiteral("ingrediente_")))
                focusRow = w->objectName().mid(12).toInt();
        }
    }
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // deleteLater is used so that a row whose own signal led to this render is not destroyed
        // while its handler is still running.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // When closed, the rows are left empty. The next open always rebuilds them, because the open
    // flag in m_shown differs.
    if (!open)
        return;
    if (m_picks->isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("Nessun ingrediente. Cercane o aggiungine sotto."), m_rows->parentWidget());
        empty->setObjectName(QStringLiteral("ingredientiVuoto"));
        empty->setProperty("role", QStringLiteral("muted"));
        empty->setWordWrap(true);
        empty->setContentsMargins(8, 8, 8, 8);
        m_rows->addWidget(empty);
        return;
    }
    for (int i = 0; i < m_picks->size(); ++i) {
        QWidget *r = row(i);
        m_rows->addWidget(r);
        // Focus returns to the child with the same name in the same row, or in the last row when
        // the list has shrunk. For example, row 4 in a list of 3 gives min(4, 2) = 2. With
        // focusRow -1 no row matches. The call is queued so focus is set once control returns to
        // the event loop.
        if (i == std::min<int>(focusRow, int(m_picks->size()) - 1) && !focusName.isEmpty()) {
            if (QWidget *again = r->findChild<QWidget *>(focusName))
                QMetaObject::invokeMethod(again, [again] { again->setFocus(); }, Qt::QueuedConnection);
        }
    }
}

QWidget *IngredientsPanel::row(int index)
{
    const IngredientPick &pick = m_picks->at(index);
    auto *box = new QWidget(m_rows->parentWidget());
    // The index in the object name is what render reads back to restore focus.
    box->setObjectName(QStringLiteral("ingrediente_%1").arg(index));
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(6, 2, 4, 2);
    line->setSpacing(8);
    auto *check = new QCheckBox(box);
    check->setObjectName(QStringLiteral("ingredienteSpunta"));
    check->setChecked(pick.selected);
    check->setAccessibleName(pick.name);
    line->addWidget(check);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new QLabel(pick.name, box);
    name->setObjectName(QStringLiteral("ingredienteNome"));
    name->setWordWrap(true);
    senzaAllargare(name);
    texts->addWidget(name);
    // The allergen line appears only when an allergen is set and is not empty.
    if (pick.allergen && !pick.allergen->isEmpty()) {
        auto *allergen = new QLabel(QStringLiteral("Allergene: ") + *pick.allergen, box);
        allergen->setObjectName(QStringLiteral("ingredienteAllergene"));
        allergen->setWordWrap(true);
        senzaAllargare(allergen);
        setThemeStyleSheet(allergen, [](const ThemeColors &c) { return QStringLiteral("color: %1; font-size: 12px;").arg(c.warning.name()); });
        texts->addWidget(allergen);
    }
    line->addLayout(texts, 1);
    // A pick with a photo shows its thumbnail, and one without shows a camera button; both start
    // photo(index).
    if (pick.photo && !pick.photo->isEmpty()) {
        auto *thumb = new PhotoIconButton(pick.photo, false, m_serverBase, [this, index] { spawn(photo(index)); }, {}, box);
        thumb->setObjectName(QStringLiteral("ingredienteFoto"));
        thumb->setFixedSize(kThumb, kThumb);
        thumb->setToolTip(QStringLiteral("Foto ingrediente"));
        line->addWidget(thumb);
    } else {
        auto *camera = smallButton(box, QStringLiteral("ingredienteFotoNuova"), QStringLiteral("photo_camera"), QStringLiteral("Foto ingrediente"));
        connect(camera, &QToolButton::clicked, this, [this, index] { spawn(photo(index)); });
        line->addWidget(camera);
    }
    auto *remove = smallButton(box, QStringLiteral("ingredienteTogli"), QStringLiteral("close"), QStringLiteral("Togli dalla lista"));
    line->addWidget(remove);
    // The lambdas capture the index, not the pick. The list may have shrunk before the rows are
    // rebuilt, hence the bounds check.
    connect(check, &QCheckBox::toggled, this, [this, index](bool on) {
        if (index >= m_picks->size())
            return;
        (*m_picks)[index].selected = on;
        if (m_onChanged)
            m_onChanged();
    });
    connect(remove, &QToolButton::clicked, this, [this, index] {
        if (index >= m_picks->size())
            return;
        // Removing shifts the later picks down. Their rows keep their old indexes until the next
        // render.
        m_picks->removeAt(index);
        if (m_onChanged)
            m_onChanged();
    });
    return box;
}

QCoro::Task<> IngredientsPanel::photo(int index)
{
    // Without a callback, the camera and thumbnail buttons do nothing.
    if (!m_onPickPhoto)
        co_return;
    // The panel may be destroyed while the photo is being taken, and self tells the code after the
    // await.
    QPointer<IngredientsPanel> self(this);
    // The pick is found again by name: the list may change while the photo is taken.
    const QString name = index < m_picks->size() ? m_picks->at(index).name : QString();
    // nullopt means no photo was chosen, and nothing changes.
    const std::optional<QString> address = co_await m_onPickPhoto();
    if (!self || !address)
        co_return;
    // The first pick with that exact name gets the address. Names added through add are unique,
    // compared ignoring case and spaces.
    for (IngredientPick &p : *m_picks) {
        if (p.name == name) {
            p.photo = *address;
            if (m_onChanged)
                m_onChanged();
            co_return;
        }
    }
}

QCoro::Task<> IngredientsPanel::search()
{
    // Each search takes a new generation. A later keystroke or a choice raises m_generation, and
    // this search then finds its number outdated.
    const int generation = ++m_generation;
    const QString text = m_field->text().trimmed();
    // Fewer than two characters after trimming closes the list, so "a " searches nothing.
    if (text.size() < 2 || !m_search) {
        m_offered.clear();
        m_suggestions->hideList();
        co_return;
    }
    QPointer<IngredientsPanel> self(this);
    QList<RecipeIngredient> found;
    // When the search throws, the list shown before is kept.
    try {
        found = co_await m_search(text);
    } catch (...) {
        // A failed search offers nothing new.
        co_return;
    }
    // For example, typing "bu" then "bur" gives generations 1 and 2. The reply for "bu" finds 1 ≠
    // 2 and is dropped.
    if (!self || generation != m_generation)
        co_return;
    m_offered.clear();
    QStringList names;
    for (const RecipeIngredient &i : std::as_const(found)) {
        // Ingredients already picked are not offered. m_offered and names grow together, so row i
        // of the list is m_offered[i].
        if (alreadyPresent(i.name))
            continue;
        m_offered.append(i);
        names.append(i.name);
    }
    m_suggestions->show(names);
}

void IngredientsPanel::add(const QString &name, const std::optional<QString> &allergen, bool nuovo)
{
    const QString trimmed = name.trimmed();
    // An empty or duplicate name is ignored without calling onChanged.
    if (trimmed.isEmpty() || alreadyPresent(trimmed))
        return;
    // A new pick starts ticked, with no photo.
    m_picks->append({trimmed, allergen, true, std::nullopt, nuovo});
    if (m_onChanged)
        m_onChanged();
}

void IngredientsPanel::addNew(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Text typed by hand is marked nuovo.
    if (!trimmed.isEmpty())
        add(trimmed, std::nullopt, true);
}

bool IngredientsPanel::alreadyPresent(const QString &name) const
{
    // The comparison ignores case and surrounding spaces, so "Latte " matches "latte".
    const QString key = name.trimmed().toLower();
    for (const IngredientPick &p : std::as_const(*m_picks)) {
        if (p.name.trimmed().toLower() == key)
            return true;
    }
    return false;
}

} // namespace haccp
