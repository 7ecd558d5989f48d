#pragma once

#include "core/state/state.h"
#include "features/expiry/item_card.h"
#include "models/stock.h"

#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace haccp {

class StateScope;

// What is past its expiry and still in stock, products and process labels together: each can be
// used or removed from its own card, or all of them removed at once.
class ScadutiSheet : public QWidget {
    Q_OBJECT
public:
    ScadutiSheet(StateScope &scope, QWidget *parent = nullptr);
    ~ScadutiSheet() override;

    // Expired products plus expired labels listed.
    [[nodiscard]] int conteggio() const;
    // What the sheet lists: a list still loading or whose last load failed counts as empty.
    [[nodiscard]] QList<ExpiryItem> prodottiMostrati() const;
    [[nodiscard]] QList<QuickLabel> etichetteMostrate() const;
    [[nodiscard]] const Loader<QList<ExpiryItem>> &prodotti() const { return m_prodotti; }
    [[nodiscard]] const Loader<QList<QuickLabel>> &etichette() const { return m_etichette; }
    [[nodiscard]] ItemCardModel *model() const { return m_model; }
    [[nodiscard]] ItemCardDelegate *delegate() const { return m_delegate; }
    [[nodiscard]] QListView *view() const { return m_view; }
    [[nodiscard]] ItemCardActions *azioni() const { return m_azioni; }
    // Both lists again.
    void ricarica();

private:
    void render();
    // After a write that failed: what it did is unknown, so the lists load again and nothing can
    // be pressed until they are back.
    void dopoScritturaFallita();
    // Remove-all on the lists shown, its button busy while it runs.
    QCoro::Task<> togliTuttiMostrati();

    QPointer<StateScope> m_scope;
    bool m_ricaricaDopoErrore = false;
    Loader<QList<ExpiryItem>> m_prodotti;
    Loader<QList<QuickLabel>> m_etichette;
    QLabel *m_titolo;
    QStackedWidget *m_stack;
    QWidget *m_errorePagina;
    QLabel *m_errore;
    QWidget *m_attesa;
    QWidget *m_vuoto;
    QListView *m_view;
    ItemCardModel *m_model;
    ImmaginiSchede *m_immagini;
    ItemCardDelegate *m_delegate;
    ItemCardActions *m_azioni;
    QPushButton *m_togliTutti;
};

// Opens the sheet of expired stock over the window of `context`; completes when it is closed.
QCoro::Task<> mostraScaduti(QWidget *context);

// Removes every expired label, then fraction, then whole product with one removal answer, one at
// a time; a 409 is passed over, any other failure stops the rest. Snack bars go to `sheet`.
// True when a removal failed.
QCoro::Task<bool> togliTutti(QWidget *sheet, StateScope &scope, QList<ExpiryItem> prodotti, QList<QuickLabel> etichette);

} // namespace haccp
