#pragma once

#include "models/stock.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStyledItemDelegate>
#include <optional>

class QListView;

namespace haccp {

// One card of a product's lot tree.
struct VoceLotto {
    Lot lot;
    bool frazione = false;
    int posizione = 0; // of a fraction, from 1; 0 when unknown
    int totale = 0;    // fractions of its parent; 0 when unknown
    int livello = 0;   // 0 for a root, 1 for its fractions, 2 for theirs…
    int frazioniProprie = 0;
    bool puoDividere = false;
    // A removal offers to remove its fractions too.
    bool haFigli = false;
};

// The roots in list order, each followed by its fractions, each fraction by its own (at any
// depth); then the lots whose parent is not in the list, as cards of their own that cannot be
// divided.
[[nodiscard]] QList<VoceLotto> alberoLotti(const QList<Lot> &lots);

// An active lot: its product's status is "active" or unknown.
[[nodiscard]] bool lottoAttivo(const Lot &lot);
// "Frazione 2 di 3", "Lotto intero", "Lotto intero · diviso in 3 frazioni".
[[nodiscard]] QString titoloLotto(const VoceLotto &voce);
// "1,5 di 2 kg", "2 kg"; none without a quantity.
[[nodiscard]] std::optional<QString> quantitaLotto(const Lot &lot);
// The status badge of an inactive lot ("Diviso", "Consumato", "Rimosso", ...); none when active.
[[nodiscard]] std::optional<QString> badgeLotto(const VoceLotto &voce);

enum class AzioneLotto { Dettagli, Qr, Dividi, Consumato, Rimuovi };

// The buttons a card shows, in order.
[[nodiscard]] QList<AzioneLotto> azioniDi(const VoceLotto &voce);

class LotTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setVoci(QList<VoceLotto> voci);
    [[nodiscard]] const QList<VoceLotto> &voci() const { return m_voci; }
    [[nodiscard]] const VoceLotto *voce(int row) const;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<VoceLotto> m_voci;
};

// Paints the lot cards and turns clicks and keys on their buttons into actions.
class LotCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    LotCardDelegate(QListView *view, LotTreeModel *model);

    // Whether an action's button can be pressed now (the lot detail is not reachable yet).
    void setAbilitata(AzioneLotto azione, bool enabled);
    [[nodiscard]] bool abilitata(AzioneLotto azione) const;
    void setTooltipDisabilitata(AzioneLotto azione, QString text);
    // Stops watching the view; the owner calls it before the view starts going away, since a
    // dying view still sends events (focus, hide) that the filter must not read it for.
    void detach();

    // Where a card's button lies in the view's viewport; empty when the card has none.
    [[nodiscard]] QRect rettangoloBottone(int row, AzioneLotto azione) const;
    // The button that has the keyboard focus on the current card, if any.
    [[nodiscard]] std::optional<AzioneLotto> bottoneAttivo() const { return m_focusAzione; }
    // Makes that button of the current card the one the keys act on.
    void setBottoneAttivo(AzioneLotto azione);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

signals:
    void azione(int row, AzioneLotto azione);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Layout {
        QRect card;
        QRect bar;
        QRect icon;
        QRect title;
        QRect badge;
        QRect quantita;
        QRect codice;
        QRect note;
        QList<QPair<AzioneLotto, QRect>> bottoni;
        int height = 0;
    };
    [[nodiscard]] Layout layoutFor(const VoceLotto &voce, const QRect &rect) const;
    [[nodiscard]] int larghezza() const;
    void muoviFocus(int step);

    QPointer<QListView> m_view;
    LotTreeModel *m_model;
    QSet<int> m_disabilitate;
    QHash<int, QString> m_tooltip;
    // Hover and press, as (row, action).
    int m_hoverRow = -1;
    std::optional<AzioneLotto> m_hover;
    int m_pressRow = -1;
    std::optional<AzioneLotto> m_press;
    std::optional<AzioneLotto> m_focusAzione;
};

} // namespace haccp
