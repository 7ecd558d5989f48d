#pragma once

#include "models/ricette.h"

#include <QDate>
#include <QHash>
#include <functional>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace haccp {

class PickerTile;
class RigaErrore;
class StateScope;

// Registers a product prepared from a recipe idea: name, expiry, optional quantity and, for each
// ingredient in stock, the source used and how much of it (or, for a label, whether the package
// is finished); optionally prints its label.
class PreparaSheet : public QWidget {
    Q_OBJECT
public:

    PreparaSheet(IdeaRicetta idea, QDate oggi, StateScope *scope, QWidget *parent = nullptr);

    // One ingredient: the source it is taken from and how much.
    struct Riga {
        IngredienteIdea ingrediente;
        std::optional<FonteIngrediente> fonte;
        bool inclusa = false;
        bool finita = false;
        QString quanto;
        [[nodiscard]] QList<FonteIngrediente> scelte() const;
        void cambia(const FonteIngrediente &nuova);
        void proponi();
    };

    [[nodiscard]] const QList<Riga> &righe() const { return m_righe; }
    [[nodiscard]] QDate scadenza() const { return m_scadenza; }
    [[nodiscard]] bool salvando() const { return m_salvando; }
    // The message of the last failing check, empty when everything is valid.
    [[nodiscard]] QString valida() const;

    QCoro::Task<> salva(bool stampa);

private:
    void buildRighe();
    QWidget *cartaRiga(int index);
    [[nodiscard]] QString descrivi(const FonteIngrediente &fonte) const;
    void render();
    QCoro::Task<> scegliScadenza();

    IdeaRicetta m_idea;
    QDate m_oggi;
    QPointer<StateScope> m_scope;
    QDate m_scadenza;
    QString m_unita = QStringLiteral("porzioni");
    QList<Riga> m_righe;
    QHash<int, std::function<void()>> m_ricostruisci;
    bool m_salvando = false;
    // Something was typed or chosen.
    bool m_toccato = false;

    QLineEdit *m_nome;
    PickerTile *m_scadenzaTile;
    QLineEdit *m_quanto;
    QComboBox *m_unitaCombo;
    QVBoxLayout *m_carte;
    RigaErrore *m_errore;
    QToolButton *m_salva;
    QToolButton *m_salvaStampa;
};

} // namespace haccp
