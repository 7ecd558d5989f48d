#pragma once

#include "features/expiry/bottoni_salva.h"

#include "core/api/haccp_api.h"
#include "core/state/state.h"
#include "features/expiry/ingredients_panel.h"
#include "models/stock.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace haccp {

class DateFieldTile;
class PhotoIconButton;
class ProductAutocomplete;
class RigaErrore;
class StateScope;

// The validity days as typed: a whole number, or none.
[[nodiscard]] std::optional<int> giorniScritti(const QString &text);
// The production day plus the days, by the calendar.
[[nodiscard]] QDate scadenzaDa(const QDate &produzione, int giorni);
// Whole calendar days from the production day to the picked one, never below 0.
[[nodiscard]] int giorniFra(const QDate &produzione, const QDate &scelta);

// The stock products used for a preparation, as sent, or the sentence that says what is wrong
// with an amount. `quantita` maps a product's id (as text) to its amount as typed.
struct IngredientiMagazzino {
    std::optional<QString> errore;
    QList<HaccpApi::IngredienteUsato> righe;
};
[[nodiscard]] IngredientiMagazzino ingredientiDalMagazzino(const QList<QJsonObject> &righe, const QHash<QString, QString> &quantita);
// The selected ingredients' names, then the stock products not already named; none when empty.
[[nodiscard]] std::optional<QString> testoIngredienti(const QList<RecipeIngredient> &scelti,
                                                      const QList<HaccpApi::IngredienteUsato> &righe);

// The form that puts one finished product or preparation into stock with its expiry date.
class AddExpirySheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFinito = QStringLiteral("finito");
    static inline const QString kLavorato = QStringLiteral("lavorato");

    explicit AddExpirySheet(StateScope &scope, QWidget *parent = nullptr);
    ~AddExpirySheet() override;

    // Opens the form as a sheet over the window of `context`: the created item, or none when the
    // sheet was closed without a save.
    static QCoro::Task<std::optional<ExpiryItem>> open(QWidget *context);

    [[nodiscard]] const QString &tipo() const { return m_tipo; }
    [[nodiscard]] QDate produzione() const { return m_produzione; }
    [[nodiscard]] QDate scadenza() const;
    [[nodiscard]] std::optional<qint64> recipeId() const { return m_recipeId; }
    [[nodiscard]] bool salvando() const { return m_salvando; }
    [[nodiscard]] const QList<IngredientPick> &picks() const { return m_picks; }
    [[nodiscard]] const QList<QJsonObject> &righe() const { return m_righe; }
    [[nodiscard]] const Loader<QList<Recipe>> &recipes() const { return m_recipes; }
    [[nodiscard]] ProductAutocomplete *autocomplete() const { return m_autocomplete; }
    [[nodiscard]] IngredientsPanel *panel() const { return m_panel; }
    // The selected picks, as the recipe and the item take them.
    [[nodiscard]] QList<RecipeIngredient> selectedIngredients() const;
    // Something was typed or chosen that a dismissal would lose.
    [[nodiscard]] bool modificato() const;

    void setTipo(const QString &tipo);
    void setProduzione(const QDate &day);
    // Sets the validity from a picked expiry day, as the calendar does.
    void setScadenza(const QDate &day);
    // The stock products chosen as ingredients, as the picker gives them.
    void setRighe(QList<QJsonObject> righe);
    QCoro::Task<> save(bool print = false);

private:
    void nomeCambiato();
    void onFinished(const QString &name, std::optional<qint64> days);
    void onRecipe(const Recipe &recipe);
    void render();
    void buildRighe();
    void setErrore(const QString &text);
    QCoro::Task<> scegliScadenza();
    QCoro::Task<> pickPhoto();
    QCoro::Task<std::optional<QString>> pickIngredientPhoto();
    QCoro::Task<> scegliDalMagazzino();
    // Prints the item's label; `failure` receives what went wrong, none when it went out.
    QCoro::Task<> printNewItem(ExpiryItem item, std::exception_ptr &failure);
    // Where a save that closes the sheet leaves its failed print, for the opener to show.
    std::shared_ptr<std::exception_ptr> m_stampaFallita;

    QPointer<StateScope> m_scope;
    QString m_tipo = kFinito;
    QDate m_produzione;
    QDate m_produzioneIniziale;
    std::optional<qint64> m_recipeId;
    bool m_salvando = false;
    std::optional<QString> m_fotoUrl;
    bool m_fotoInCorso = false;
    QList<IngredientPick> m_picks;
    bool m_panelOpen = false;
    QList<QJsonObject> m_righe;
    QHash<QString, QLineEdit *> m_quantita;
    Loader<QList<Recipe>> m_recipes;

    QPushButton *m_finito;
    QPushButton *m_lavorato;
    QLineEdit *m_nome;
    ProductAutocomplete *m_autocomplete;
    PhotoIconButton *m_foto;
    IngredientsPanel *m_panel;
    QFrame *m_magazzino;
    QPushButton *m_scegli;
    QLabel *m_magazzinoAiuto;
    QWidget *m_righeBox;
    QVBoxLayout *m_righeLayout;
    QLabel *m_magazzinoErrore;
    QLineEdit *m_lotto;
    DateFieldTile *m_data;
    QLineEdit *m_giorni;
    QLabel *m_giorniErrore;
    QLabel *m_scadenza;
    QPlainTextEdit *m_note;
    RigaErrore *m_errore;
    BottoniSalva m_bottoni;
};

} // namespace haccp
