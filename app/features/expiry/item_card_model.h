#pragma once

#include "features/expiry/item_card_testi.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QSet>
#include <variant>

namespace haccp {

// One row of a list of stock: a product card, the header of a group of portions, a compact
// portion of an open group, or a process label.
struct RigaScheda {
    enum class Tipo { Prodotto, Gruppo, Etichetta };
    Tipo tipo = Tipo::Prodotto;
    ItemCard card;
    GruppoPorzioni gruppo;
    QuickLabel etichetta;
    bool aperto = false; // of a group
};

using VoceStock = std::variant<ItemCard, GruppoPorzioni, QuickLabel>;

class ItemCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows; a group open before stays open.
    void setVoci(QList<VoceStock> voci);
    [[nodiscard]] const RigaScheda *riga(int row) const;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    // Opens or closes the group whose header is at `row`.
    void apriChiudi(int row);
    // The row of the product card of that item; -1 when not listed.
    [[nodiscard]] int rigaDi(qint64 itemId) const;

    void setOggi(QDate oggi) { m_oggi = oggi; }

private:
    [[nodiscard]] static QString chiave(const GruppoPorzioni &g);
    void stendi();

    QList<VoceStock> m_voci;
    QList<RigaScheda> m_righe;
    QSet<QString> m_aperti;
    QDate m_oggi;
};

} // namespace haccp
