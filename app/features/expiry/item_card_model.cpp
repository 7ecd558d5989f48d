/*
 * Turns a list of stock entries (single cards, portion groups and quick labels) into the rows of a
 * list model, with each open group followed by compact cards for its portions. setVoci replaces
 * the entries, keeps open only the groups still present and rebuilds the rows through stendi.
 * apriChiudi then opens or closes one group in place, sending row insert or remove notices. Open
 * groups are remembered by key, not by row, so they stay open across reloads, and data gives
 * display and accessible text for each kind of row.
 */
#include "features/expiry/item_card_model.h"

#include "features/expiry/item_card_comune.h"

#include "features/scanner/lot_detail_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/libera_alla_chiusura.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/foto_remota.h"
#include "widgets/occupato.h"
#include "widgets/photo_field.h"
#include "widgets/stile.h"

#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace haccp {

using schede::giorno;
using schede::pulito;

namespace {

// Joins the spoken summary of a product card with commas: name, status as of the given day,
// portions only when there are any, type, quantity only when present, expiry day and trimmed
// notes.
QString testoAccessibile(const ItemCard &card, const QDate &oggi)
{
    QStringList parts{card.item.productName, statoScheda(card.item, oggi).testo};
    if (card.frazioni > 0)
        parts.append(testoFrazioni(card.frazioni, card.item.porzioniAttive));
    parts.append(rigaTipo(card.item));
    if (const auto q = rigaQuantita(card.item))
        parts.append(*q);
    parts.append(QStringLiteral("Scadenza ") + giorno(card.item.expiryDate));
    const QString note = pulito(card.item.notes);
    if (!note.isEmpty())
        parts.append(note);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The key is the name, a bar and the ISO expiry date, so two groups with the same name and expiry
// date share one open state.
QString ItemCardModel::chiave(const GruppoPorzioni &g)
{
    return g.nome + u'|' + g.scadenza().toString(Qt::ISODate);
}

void ItemCardModel::setVoci(QList<VoceStock> voci)
{
    beginResetModel();
    m_voci = std::move(voci);
    QSet<QString> presenti;
    for (const VoceStock &v : std::as_const(m_voci)) {
        if (const auto *g = std::get_if<GruppoPorzioni>(&v))
            presenti.insert(chiave(*g));
    }
    // Drops the keys of groups that have left the list, so stale keys don't pile up or reopen a
    // later group by chance.
    m_aperti.intersect(presenti);
    // Runs between the reset calls so that views see only the finished rows.
    stendi();
    endResetModel();
}

void ItemCardModel::stendi()
{
    m_righe.clear();
    m_righe.reserve(m_voci.size());
    for (const VoceStock &v : std::as_const(m_voci)) {
        RigaScheda r;
        if (const auto *card = std::get_if<ItemCard>(&v)) {
            r.card = *card;
            m_righe.append(std::move(r));
        } else if (const auto *g = std::get_if<GruppoPorzioni>(&v)) {
            r.tipo = RigaScheda::Tipo::Gruppo;
            r.gruppo = *g;
            r.aperto = m_aperti.contains(chiave(*g));
            m_righe.append(r);
            // The portions of an open group come right after its row, and apriChiudi relies on
            // this: the n rows after an open group row are its portions.
            if (r.aperto) {
                for (const ExpiryItem &p : g->porzioni) {
                    RigaScheda porzione;
                    porzione.card.item = p;
                    porzione.card.compatta = true;
                    m_righe.append(std::move(porzione));
                }
            }
        } else if (const auto *l = std::get_if<QuickLabel>(&v)) {
            r.tipo = RigaScheda::Tipo::Etichetta;
            r.etichetta = *l;
            m_righe.append(std::move(r));
        }
    }
}

const RigaScheda *ItemCardModel::riga(int row) const
{
    // Out of range, including -1, gives null, and every caller in this file checks for that.
    return row >= 0 && row < m_righe.size() ? &m_righe.at(row) : nullptr;
}

int ItemCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_righe.size());
}

int ItemCardModel::rigaDi(qint64 itemId) const
{
    // A linear scan that returns the first matching row, or -1 when none matches.
    for (int i = 0; i < m_righe.size(); ++i) {
        if (m_righe.at(i).tipo == RigaScheda::Tipo::Prodotto && m_righe.at(i).card.item.id == itemId)
            return i;
    }
    return -1;
}

void ItemCardModel::apriChiudi(int row)
{
    const RigaScheda *r = riga(row);
    if (!r || r->tipo != RigaScheda::Tipo::Gruppo)
        return;
    const QString k = chiave(r->gruppo);
    const int n = int(r->gruppo.porzioni.size());
    // Example: a group at row 3 with 2 portions that is open loses rows 4 and 5.
    if (r->aperto) {
        m_aperti.remove(k);
        beginRemoveRows({}, row + 1, row + n);
        m_righe[row].aperto = false;
        m_righe.remove(row + 1, n);
        endRemoveRows();
    } else {
        m_aperti.insert(k);
        beginInsertRows({}, row + 1, row + n);
        m_righe[row].aperto = true;
        // The portions are copied before inserting, because inserting into m_righe can reallocate
        // it and leave a reference into it dangling.
        const QList<ExpiryItem> porzioni = m_righe.at(row).gruppo.porzioni;
        for (int i = 0; i < n; ++i) {
            RigaScheda porzione;
            porzione.card.item = porzioni.at(i);
            porzione.card.compatta = true;
            m_righe.insert(row + 1 + i, std::move(porzione));
        }
        endInsertRows();
    }
    // The group row itself also changes, since its open or closed state shows in its text.
    emit dataChanged(index(row), index(row));
}

QVariant ItemCardModel::data(const QModelIndex &index, int role) const
{
    const RigaScheda *r = riga(index.row());
    if (!r || index.parent().isValid())
        return {};
    // Only display and accessible text are answered, and every other role gets an empty value.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (r->tipo) {
    case RigaScheda::Tipo::Prodotto:
        return role == Qt::DisplayRole ? r->card.item.productName : testoAccessibile(r->card, m_oggi);
    case RigaScheda::Tipo::Gruppo:
        // Both roles get the same text. Example: a closed group "Lasagna" with 3 portions gives
        // "Porzioni di Lasagna, 3 in magazzino, chiuso".
        return QString(QStringLiteral("Porzioni di ") + r->gruppo.nome + QStringLiteral(", %1 in magazzino").arg(r->gruppo.porzioni.size())
                       + (r->aperto ? QStringLiteral(", aperto") : QStringLiteral(", chiuso")));
    case RigaScheda::Tipo::Etichetta:
        return r->etichetta.name;
    }
    return {};
}

} // namespace haccp
