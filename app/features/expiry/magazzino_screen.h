/*
 * Declares the all-products stock screen: a list widget that binds late to the StateScope above it
 * and loads its items through a Loader driven by a debounced search query.
 */
#pragma once

#include "core/state/state.h"
#include "features/expiry/item_card.h"
#include "models/stock.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace haccp {

class AppTimer;
class StateScope;

// "Tutti i prodotti": every active product in stock, searched on the backend by name, lot or
// supplier, each with its product card and the card's actions.
class MagazzinoScreen : public QWidget {
    Q_OBJECT
public:
    // Milliseconds of typing pause before the search text becomes the query.
    static constexpr int kPausaMs = 300;

    explicit MagazzinoScreen(QWidget *parent = nullptr);
    ~MagazzinoScreen() override;

    // The search text in force.
    [[nodiscard]] QString query() const { return m_query; }
    [[nodiscard]] const Loader<QList<ExpiryItem>> &lista() const { return m_lista; }
    [[nodiscard]] ItemCardModel *model() const { return m_model; }
    [[nodiscard]] ItemCardDelegate *delegate() const { return m_delegate; }
    [[nodiscard]] ItemCardActions *azioni() const { return m_azioni; }
    [[nodiscard]] QListView *view() const { return m_view; }

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    void cambiaTesto(const QString &text);
    void cancella();
    void setQuery(const QString &query);

    QPointer<StateScope> m_scope;
    QString m_query;
    // Text typed but not yet searched; the pause timer turns it into m_query.
    QString m_testoInAttesa;
    // Null until bind, since the timer comes from the scope's clock.
    QPointer<AppTimer> m_timer;
    Loader<QList<ExpiryItem>> m_lista;
    QLineEdit *m_cerca;
    QToolButton *m_cancella;
    QStackedWidget *m_stack;
    QWidget *m_attesa;
    QWidget *m_messaggio;
    QLabel *m_messaggioIcona;
    QLabel *m_messaggioTesto;
    QWidget *m_contenuto;
    QLabel *m_conteggio;
    QListView *m_view;
    ItemCardModel *m_model;
    ImmaginiSchede *m_immagini;
    // Null until bind finds a scope; before that the view has no card delegate.
    ItemCardDelegate *m_delegate = nullptr;
    ItemCardActions *m_azioni;
};

} // namespace haccp
