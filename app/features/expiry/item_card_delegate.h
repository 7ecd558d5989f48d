#pragma once

#include "features/expiry/item_card_foto.h"
#include "features/expiry/item_card_model.h"

#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QListView;

namespace haccp {

class Clock;

// Paints the cards of an ItemCardModel and turns clicks and keys on their controls into actions.
class ItemCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ItemCardDelegate(QListView *view, ItemCardModel *model, ImmaginiSchede *immagini, Clock &clock);

    // Tells whether an item's label is printing: its print button is disabled meanwhile.
    void setInStampa(std::function<bool(qint64)> inStampa) { m_inStampa = std::move(inStampa); }
    // Tells whether a write on an item runs: its use, used and remove buttons are off meanwhile.
    void setInScrittura(std::function<bool(qint64)> inScrittura) { m_inScrittura = std::move(inScrittura); }
    void setServerBase(QString base) { m_base = std::move(base); }
    // Stops watching the view; the owner calls it before the view starts going away.
    void detach();

    [[nodiscard]] bool abilitata(const ItemCard &card, AzioneScheda azione) const;
    // Where a card's control lies in the view's viewport; empty when the card has none.
    [[nodiscard]] QRect rettangolo(int row, AzioneScheda azione) const;
    [[nodiscard]] std::optional<AzioneScheda> controlloAttivo() const { return m_focus; }
    [[nodiscard]] QDate oggi() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

signals:
    // A control of the card at `row` was pressed; `area` is where it lies in the viewport.
    void azione(const ItemCard &card, AzioneScheda azione, QRect area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Testo {
        QRect rect;
        QString testo;
    };
    struct Layout {
        QRect card;
        QRect foto;
        QRect rientro;
        QRect nome;
        QRect chip;
        QString chipTesto;
        QRect badge;
        QRect porzione;
        QRect tipo;
        QRect quantita;
        QRect scadenza;
        QRect seconda;
        QRect note;
        QRect ingredienti;
        QList<QPair<AzioneScheda, QRect>> controlli;
        int height = 0;
    };
    struct Metriche {
        QFont base;
        QFontMetrics piccolo;
        QFontMetrics corsivo;
    };
    [[nodiscard]] const Metriche &metriche() const;
    [[nodiscard]] Layout layoutScheda(const ItemCard &card, const QRect &rect) const;
    [[nodiscard]] int altezzaScheda(const ItemCard &card, int width) const;
    [[nodiscard]] int altezzaGruppo() const;
    [[nodiscard]] int altezzaEtichetta() const;
    [[nodiscard]] int larghezza() const;
    [[nodiscard]] QList<QPair<AzioneScheda, QRect>> controlliDi(int row, const QRect &rect) const;
    void paintScheda(QPainter *p, const ItemCard &card, const QRect &rect, int row, bool corrente) const;
    void paintGruppo(QPainter *p, const RigaScheda &riga, const QRect &rect, bool corrente) const;
    void paintEtichetta(QPainter *p, const QuickLabel &label, const QRect &rect, bool corrente) const;
    void premi(int row, AzioneScheda azione);
    void muoviFocus(int step);

    QPointer<QListView> m_view;
    ItemCardModel *m_model;
    QPointer<ImmaginiSchede> m_immagini;
    Clock &m_clock;
    QString m_base;
    std::function<bool(qint64)> m_inStampa;
    std::function<bool(qint64)> m_inScrittura;
    int m_hoverRow = -1;
    std::optional<AzioneScheda> m_hover;
    int m_pressRow = -1;
    std::optional<AzioneScheda> m_press;
    std::optional<AzioneScheda> m_focus;
    mutable std::optional<Metriche> m_metriche;
};

} // namespace haccp
