#pragma once

#include "models/stock.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace haccp {

class SuggestionList;

// One ingredient of a preparation.
struct IngredientPick {
    QString name;
    std::optional<QString> allergen;
    bool selected = true;
    std::optional<QString> photo; // absolute, or relative to the server base address
    bool nuovo = false;           // typed by hand: the catalogue learns it at the save
    bool operator==(const IngredientPick &) const = default;
};

// The ingredients of a preparation: a foldable list of picks to tick, remove and photograph, and
// a field that adds from the catalogue or as typed. The picks belong to the form; the panel
// changes them in place and then calls `onChanged`.
class IngredientsPanel : public QFrame {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<QList<RecipeIngredient>>(QString)>;
    using PickPhoto = std::function<QCoro::Task<std::optional<QString>>()>;

    IngredientsPanel(QList<IngredientPick> *picks, bool open, std::function<void()> onToggle, std::function<void()> onChanged,
                     Search search, QString serverBase, PickPhoto onPickPhoto, QWidget *parent = nullptr);

    // Shows the picks and the open flag as they are now.
    void render(bool open);
    [[nodiscard]] SuggestionList *suggestions() const { return m_suggestions; }
    [[nodiscard]] const QList<RecipeIngredient> &offered() const { return m_offered; }

    void add(const QString &name, const std::optional<QString> &allergen = std::nullopt, bool nuovo = false);
    void addNew(const QString &text);
    [[nodiscard]] bool alreadyPresent(const QString &name) const;

private:
    QCoro::Task<> search();
    QCoro::Task<> photo(int index);
    QWidget *row(int index);

    QList<IngredientPick> *m_picks;
    bool m_open;
    std::function<void()> m_onToggle;
    std::function<void()> m_onChanged;
    Search m_search;
    QString m_serverBase;
    PickPhoto m_onPickPhoto;
    QList<RecipeIngredient> m_offered;
    int m_generation = 0;
    std::optional<std::pair<bool, QList<IngredientPick>>> m_shown;

    QWidget *m_header;
    QLabel *m_count;
    QLabel *m_arrow;
    QWidget *m_body;
    QVBoxLayout *m_rows;
    QLineEdit *m_field;
    SuggestionList *m_suggestions;
};

} // namespace haccp
