#pragma once

#include "core/state/state.h"
#include "features/expiry/lot_cards.h"
#include "features/expiry/split_sheet.h"
#include "models/stock.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace haccp {

class StateScope;
class TastiInAttesa;

// Which labels of the new lots to print after a split.
enum class PrintChoice { None, First, All };

// The lots of one product as a tree: its whole lot and the fractions it was divided into, each
// with its code, quantity, QR code and label. From here a lot is divided, its QR shown and
// printed, marked consumed or removed; a product without lots is divided by making its first lot.
class LotsScreen : public QWidget {
    Q_OBJECT
public:
    // With `dividi` the split of the product starts as soon as the screen is shown.
    LotsScreen(ExpiryItem item, bool dividi = false, QWidget *parent = nullptr);
    ~LotsScreen() override;

    [[nodiscard]] const ExpiryItem &item() const { return m_item; }
    [[nodiscard]] const Loader<QList<Lot>> &lots() const { return m_lots; }
    [[nodiscard]] LotTreeModel *model() const { return m_model; }
    [[nodiscard]] LotCardDelegate *delegate() const { return m_delegate; }
    [[nodiscard]] QListView *view() const { return m_view; }
    // Lots whose label is being printed; their print buttons are disabled meanwhile.
    [[nodiscard]] bool inStampa(qint64 lotId) const { return m_inStampa.contains(lotId); }
    // A split runs: "Dividi" and "Fraziona questo prodotto" are off until it is over.
    [[nodiscard]] bool dividendo() const { return m_dividendo; }

    // The screen's actions, as its buttons run them.
    QCoro::Task<> fractionateItemDirectly();
    QCoro::Task<> splitLot(Lot lot);
    QCoro::Task<> eseguiSplit(qint64 lotId, QList<ParteDivisione> parti, std::optional<QDate> scadenza, bool tutto, bool scala = false,
                              bool taglio = false);
    QCoro::Task<> showQr(Lot lot);
    QCoro::Task<> markStatus(Lot lot);
    QCoro::Task<> rimuovi(Lot lot, bool haFigli = false);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    QWidget *header();
    QWidget *noLotsCard();
    void onAzione(int row, AzioneLotto azione);
    QCoro::Task<> stampa(QList<Lot> daStampare, QString scadenza);
    // `tasti`: the keys held while the split waited for the lots, for its sheet.
    QCoro::Task<> dividiLotto(Lot lot, TastiInAttesa *tasti = nullptr);
    void setDividendo(bool on);
    void fuocoAlDivisore(const std::optional<Lot> &lot);
    [[nodiscard]] QString oggiTesto() const;

    QPointer<StateScope> m_scope;
    ExpiryItem m_item;
    bool m_dividi;
    bool m_dividiAvviato = false;
    Loader<QList<Lot>> m_lots;
    QSet<qint64> m_inStampa;
    bool m_dividendo = false;
    // "Fraziona" gets the focus back once the split it opened ends.
    bool m_fuocoAlFraziona = false;
    QPointer<QPushButton> m_fraziona;
    QStackedWidget *m_stack;
    QWidget *m_attesa;
    QLabel *m_errore;
    QWidget *m_contenuto;
    QWidget *m_nessuno;
    QListView *m_view;
    LotTreeModel *m_model;
    LotCardDelegate *m_delegate;
};

// Shows the lots screen of the product over the whole window (the shell included).
LotsScreen *apriLotti(QWidget *context, ExpiryItem item, bool dividi = false);
// The same, and once the screen is gone the session's data counter is bumped: the lists behind it
// read again what was changed there.
LotsScreen *apriLottiEAggiorna(QWidget *context, ExpiryItem item, bool dividi = false);

// The dialogs of the lots screen, over the window of `context`.
QCoro::Task<PrintChoice> chiediQualiStampare(QWidget *context, int nuovi);

} // namespace haccp
