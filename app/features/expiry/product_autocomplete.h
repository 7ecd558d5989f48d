#pragma once

#include "models/stock.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QLineEdit;
class QListView;
class QStandardItemModel;

namespace haccp {

// One suggestion of the product-name field: a catalogue name with its default days, or a recipe.
struct ProdOption {
    QString name;
    std::optional<qint64> days;
    std::optional<Recipe> recipe;

    [[nodiscard]] static ProdOption finished(const QString &name, std::optional<qint64> days);
    [[nodiscard]] static ProdOption recipeOf(const Recipe &recipe);
};

// The recipes whose name contains the text (all for a blank text); none when the only one left is
// the text itself.
[[nodiscard]] QList<ProdOption> recipeOptions(const QList<Recipe> &recipes, const QString &text);
// The catalogue's answer for the text; none when it is the text itself and nothing else.
[[nodiscard]] QList<ProdOption> catalogueOptions(const QList<RecipeIngredient> &found, const QString &text);

// A list of suggestions under a text field: the field keeps the focus, Up/Down move, Enter
// chooses, Escape closes.
class SuggestionList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 400;
    static constexpr int kMaxHeight = 260;

    SuggestionList(QLineEdit *field, QWidget *parent);
    void show(const QStringList &names);
    void hideList();
    [[nodiscard]] QStringList names() const { return m_names; }
    [[nodiscard]] QListView *view() const { return m_view; }

signals:
    void chosen(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    QListView *m_view;
    QStandardItemModel *m_model;
    QStringList m_names;
};

// The product-name field: catalogue names for a finished product, recipes for a preparation.
class ProductAutocomplete : public QWidget {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<QList<RecipeIngredient>>(QString)>;

    ProductAutocomplete(QString productType, QLineEdit *name, QList<Recipe> recipes, Search search,
                        std::function<void(QString, std::optional<qint64>)> onFinished, std::function<void(Recipe)> onRecipe,
                        std::function<void()> onNameChanged, QWidget *parent = nullptr);

    void setRecipes(QList<Recipe> recipes);
    // Another type starts afresh: its label, hint and no suggestions.
    void setProductType(const QString &productType);
    [[nodiscard]] bool isFinito() const { return m_type == QLatin1String("finito"); }
    [[nodiscard]] const QList<ProdOption> &options() const { return m_options; }
    [[nodiscard]] SuggestionList *list() const { return m_list; }
    // Chooses the n-th suggestion shown.
    void choose(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> update();
    void showOptions(QList<ProdOption> options);

    QString m_type;
    QLineEdit *m_name;
    QList<Recipe> m_recipes;
    Search m_search;
    std::function<void(QString, std::optional<qint64>)> m_onFinished;
    std::function<void(Recipe)> m_onRecipe;
    std::function<void()> m_onNameChanged;
    SuggestionList *m_list;
    QList<ProdOption> m_options;
    int m_generation = 0;
    bool m_choosing = false;
};

} // namespace haccp
