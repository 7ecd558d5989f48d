#pragma once

#include "core/state/state.h"
#include "core/state/state_scope.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "models/stock.h"

#include <QWidget>
#include <optional>

class QComboBox;
class QPlainTextEdit;

namespace haccp {

// The venue's recipes, active or not, kept for the life of the state scope once asked for.
class RecipesLoader : public Loader<QList<Recipe>> {
    Q_OBJECT
public:
    static RecipesLoader &of(StateScope &scope);

private:
    explicit RecipesLoader(StateScope &scope);
};

// "Ricette": the venue's recipes with their editor.
class RecipesPanel : public PannelloConfig {
    Q_OBJECT
public:
    explicit RecipesPanel(QWidget *parent = nullptr);

    // "3 ingredienti • 5 gg • Disattivata".
    [[nodiscard]] static QString sottotitolo(const Recipe &recipe);

    void ricarica() override;

protected:
    void collega(StateScope &scope) override;
    void nuovo() override;
    void azione(int index, const QString &nome) override;

private:
    void render();
    QCoro::Task<> edit(std::optional<Recipe> recipe);
    QCoro::Task<> elimina(Recipe recipe);

    QPointer<RecipesLoader> m_recipes;
};

// The editor of one recipe, in a bottom sheet; closes with true after a save.
class RecipeEditor : public QWidget {
    Q_OBJECT
public:
    RecipeEditor(StateScope &scope, std::optional<Recipe> recipe, QWidget *parent = nullptr);

private:
    struct IngRow {
        QWidget *row;
        QLineEdit *name;
        QLineEdit *allergen;
    };
    void addRow(const QString &name, const QString &allergen);
    void removeRow(QWidget *row);
    QCoro::Task<> save();

    QPointer<StateScope> m_scope;
    std::optional<Recipe> m_recipe;
    QString m_type;
    Campo m_name;
    QPlainTextEdit *m_description;
    QComboBox *m_typeBox;
    QLineEdit *m_days;
    QVBoxLayout *m_righe;
    QList<IngRow> m_ings;
    admin::PiedeFoglio m_piede;
};

} // namespace haccp
