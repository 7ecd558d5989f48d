/*
 * Draws a stock list in a QListView: product cards, groups of portions and quick labels. It also
 * runs the actions their buttons ask for. ItemCardModel flattens the VoceStock entries into rows,
 * and an open GruppoPorzioni is followed by its portions as compact cards. ItemCardDelegate paints
 * every row itself and works out the rectangles of each card's controls from one layout. It turns
 * clicks, hover and arrow keys into its azione signal. ItemCardActions answers that signal with
 * coroutines for the server writes and for printing, and it refuses a second write or print on an
 * item while one runs. ImmaginiSchede loads and keeps thumbnails and asks for a repaint when one
 * arrives.
 */
#include "features/expiry/item_card.h"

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

namespace {

constexpr int kGap = 10;   // between cards
constexpr int kPad = 12;   // inside a card
constexpr int kBar = 5;    // status bar
constexpr int kRientro = 22; // of a compact card
// Height of every action button, and side of the square icon-only buttons.
constexpr int kBottone = 44;
// Height of the status badge, also used as the height a card's header must clear.
constexpr int kBadgeH = 24;

constexpr int kLatoMassimo = 128; // of a kept photo: a 40-pixel thumbnail at up to three times

// Dates on cards read day/month/year, for example 05/03/2025.
QString giorno(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Turns both a missing value and a blank one into an empty string, so callers test a single case.
QString pulito(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

bool attivo(const ExpiryItem &item)
{
    return item.status == QLatin1String("active");
}

// An empty testo makes an icon-only round button. An empty tooltip means helpEvent shows nothing
// for that control.
struct Bottone {
    QString testo;
    QString icona;
    QString tooltip;
};

Bottone bottone(AzioneScheda a)
{
    switch (a) {
    case AzioneScheda::Usa:
        return {QStringLiteral("Usa…"), QStringLiteral("check"), {}};
    case AzioneScheda::Usato:
        return {QStringLiteral("Usato"), QStringLiteral("check"), {}};
    case AzioneScheda::Togli:
        return {QStringLiteral("Togli"), QStringLiteral("delete_outline"), {}};
    case AzioneScheda::Stampa:
        return {{}, QStringLiteral("print"), QStringLiteral("Stampa etichetta")};
    case AzioneScheda::Altro:
        return {{}, QStringLiteral("more_horiz"), QStringLiteral("Altro")};
    case AzioneScheda::Apri:
        return {{}, QStringLiteral("expand_more"), QStringLiteral("Apri")};
    case AzioneScheda::Foto:
        // Foto has neither text nor icon: its area is the thumbnail, which paintScheda draws on
        // its own.
        return {{}, {}, QStringLiteral("Foto")};
    }
    return {};
}

// Text wrapped to at most `lines` lines, the last one cut with an ellipsis.
QStringList righe(const QFontMetrics &fm, const QString &text, int width, int lines)
{
    QStringList out;
    // simplified() collapses all whitespace runs to single spaces, so a single space is the only
    // break point.
    QString rest = text.simplified();
    while (!rest.isEmpty() && out.size() < lines) {
        // The last allowed line, or a rest that already fits, is elided to the width and ends the
        // loop.
        if (out.size() == lines - 1 || fm.horizontalAdvance(rest) <= width) {
            out.append(fm.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        int cut = int(rest.size());
        // The cut moves back to the last space before it until the prefix fits. For "aaa bbb ccc"
        // with room for 7 characters, 11 is too wide, the space at 7 gives "aaa bbb", and "ccc" is
        // left for the next line. With no space left, lastIndexOf returns -1.
        while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > width)
            cut = int(rest.lastIndexOf(u' ', cut - 1));
        if (cut <= 0)
            cut = std::max(1, int(fm.elidedText(rest, Qt::ElideNone, width).size()));
        if (cut <= 0) {
            out.append(fm.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.append(rest.left(cut));
        // The rest is trimmed so the next line does not start with the space at the cut.
        rest = rest.mid(cut).trimmed();
    }
    return out;
}

int contaRighe(const QFontMetrics &fm, const QString &text, int width, int lines)
{
    // A text that fits needs one line and skips the wrapping; otherwise the count is capped at
    // `lines`, like the painted block.
    if (fm.horizontalAdvance(text) <= width)
        return 1;
    return int(righe(fm, text, width, lines).size());
}

void paintBadge(QPainter *p, const QRect &r, const QString &testo, const QColor &colore, const QFont &font)
{
    QColor fill = colore;
    fill.setAlphaF(0.12f);
    QColor border = colore;
    border.setAlphaF(0.45f);
    p->setPen(QPen(border, 1));
    p->setBrush(fill);
    p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2.0, r.height() / 2.0);
    p->setPen(Qt::NoPen);
    p->setBrush(colore);
    // The dot is centred 12 px in from the left edge, and the text starts at 20 px.
    p->drawEllipse(QPointF(r.left() + 12, r.center().y() + 0.5), 3.5, 3.5);
    p->setPen(colore);
    p->setFont(font);
    p->drawText(r.adjusted(20, 0, -9, 0), Qt::AlignVCenter | Qt::AlignLeft, testo);
}

int larghezzaBadge(const QFontMetrics &fm, const QString &testo)
{
    // 30 covers the 20 px before the text, the 9 px after it and one spare pixel.
    return fm.horizontalAdvance(testo) + 30;
}

// Icon and text on one line; the rect used.
int paintIconaTesto(QPainter *p, int x, const QRect &riga, const QString &icona, const QString &testo, const QColor &colore)
{
    // The icon is a square two pixels shorter than the row, so an 18 px row gets a 16 px icon. The
    // text starts 5 px after it.
    const int lato = riga.height() - 2;
    paintMaterialIcon(*p, QRectF(x, riga.top() + 1, lato, lato), icona, colore);
    x += lato + 5;
    p->setPen(colore);
    const QFontMetrics fm(p->font());
    const int w = std::min(fm.horizontalAdvance(testo), std::max(0, riga.right() - x));
    p->drawText(QRect(x, riga.top(), w + 1, riga.height()), Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(testo, Qt::ElideRight, w + 1));
    // Returns the right end of the text, so a caller can place a second item after it.
    return x + w;
}

// Returns the expiry text. The outputs are filled with the warehouse arrival date or, failing
// that, the production date; otherwise they are left untouched, so callers pass empty strings.
QString secondaRiga(const ItemCard &card, QString *icona2, QString *testo2)
{
    if (card.magazzino) {
        *icona2 = QStringLiteral("local_shipping");
        *testo2 = card.item.createdAt.isValid() ? QStringLiteral("Arrivato ") + giorno(card.item.createdAt.toLocalTime().date()) : QString();
    } else if (card.item.productionDate) {
        *icona2 = QStringLiteral("factory");
        *testo2 = QStringLiteral("Prod. ") + giorno(*card.item.productionDate);
    }
    return QStringLiteral("Scadenza ") + giorno(card.item.expiryDate);
}

QString testoAccessibile(const ItemCard &card, const QDate &oggi)
{
    // This is the text a screen reader hears for a product row, with its parts joined by commas.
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

// ---- what a card says ----

ItemCard schedaMagazzino(ExpiryItem item)
{
    ItemCard card;
    card.item = std::move(item);
    card.magazzino = true;
    return card;
}

QColor coloreStato(ColoreStato colore, const ThemeColors &c)
{
    switch (colore) {
    case ColoreStato::Accent:
        return c.accent;
    case ColoreStato::Success:
        return c.success;
    case ColoreStato::Rimosso: {
        // Removed items use the text colour on dark themes and black on light ones, at 87%
        // opacity.
        QColor t = c.dark ? c.text : QColor(Qt::black);
        t.setAlphaF(0.87f);
        return t;
    }
    case ColoreStato::Danger:
        return c.danger;
    case ColoreStato::Warning:
        return c.warning;
    }
    return c.text;
}

// The order matters: a split item is "Diviso" whatever its date, then consumed and removed, then
// the day count. For example, -3 days reads "Scaduto 3 gg" in danger, 0 is "Scade oggi", 2 is a
// warning and 3 is "3 gg" in success.
StatoScheda statoScheda(const ExpiryItem &item, const QDate &today)
{
    if (item.frazionato())
        return {QStringLiteral("Diviso"), ColoreStato::Accent};
    if (item.status == QLatin1String("consumed"))
        return {QStringLiteral("Consumato"), ColoreStato::Success};
    if (item.status == QLatin1String("removed"))
        return {QStringLiteral("Rimosso"), ColoreStato::Rimosso};
    const qint64 d = item.daysToExpiry(today);
    if (d < 0)
        return {QStringLiteral("Scaduto %1 gg").arg(-d), ColoreStato::Danger};
    if (d == 0)
        return {QStringLiteral("Scade oggi"), ColoreStato::Danger};
    if (d <= 2)
        return {QStringLiteral("Scade tra %1 gg").arg(d), ColoreStato::Warning};
    return {QStringLiteral("%1 gg").arg(d), ColoreStato::Success};
}

// For example, (4, 2) gives "2 di 4 in magazzino", (4, 4) gives "4 porzioni", and (4, 0) or a
// count above 4 gives "4 frazioni".
QString testoFrazioni(int frazioni, qint64 porzioniAttive)
{
    if (frazioni <= 0)
        return {};
    if (porzioniAttive > 0 && porzioniAttive < frazioni)
        return QStringLiteral("%1 di %2 in magazzino").arg(porzioniAttive).arg(frazioni);
    if (porzioniAttive == frazioni)
        return frazioni == 1 ? QStringLiteral("1 porzione") : QStringLiteral("%1 porzioni").arg(frazioni);
    return frazioni == 1 ? QStringLiteral("1 frazione") : QStringLiteral("%1 frazioni").arg(frazioni);
}

QString rigaTipo(const ExpiryItem &item)
{
    QString out = item.productType == QLatin1String("lavorato") ? QStringLiteral("Lavorato") : QStringLiteral("Finito");
    // The blank check uses the trimmed value, but the text appended is the stored one.
    if (!pulito(item.batchCode).isEmpty())
        out += QStringLiteral(" • Lotto ") + *item.batchCode;
    if (!pulito(item.fornitoreNome).isEmpty())
        out += QStringLiteral(" • ") + *item.fornitoreNome;
    return out;
}

std::optional<QString> rigaQuantita(const ExpiryItem &item)
{
    // Only an active item with a known residue gets a quantity line.
    if (!attivo(item) || !item.lotResiduo)
        return std::nullopt;
    const QString unita = item.lotUnita.value_or(QString());
    if (!item.lotQuantita)
        return Formato::quantita(*item.lotResiduo, unita);
    // When the residue differs from the lot's quantity by more than kTolleranzaQuantita, the line
    // reads "Restano … di …", with the unit only on the total.
    if (std::abs(*item.lotResiduo - *item.lotQuantita) > kTolleranzaQuantita)
        return QStringLiteral("Restano ") + Formato::quantita(*item.lotResiduo) + QStringLiteral(" di ")
               + Formato::quantita(*item.lotQuantita, unita);
    return Formato::quantita(*item.lotResiduo, unita);
}

std::optional<QString> rigaPorzioneDi(const ExpiryItem &item)
{
    const QString parent = pulito(item.parentProductName);
    if (!item.isFraction || parent.isEmpty())
        return std::nullopt;
    return QStringLiteral("Porzione di ") + parent;
}

QList<AzioneScheda> azioniScheda(const ItemCard &card)
{
    // This order is the order of the controls on the card and of keyboard focus. Altro is always
    // added, so the list is never empty.
    QList<AzioneScheda> out;
    if (!pulito(card.item.photoUrl).isEmpty())
        out.append(AzioneScheda::Foto);
    if (card.onApri)
        out.append(AzioneScheda::Apri);
    const bool active = attivo(card.item);
    if (active)
        out.append(card.item.usoAParti() ? AzioneScheda::Usa : AzioneScheda::Usato);
    // A split item that is no longer active can still be removed.
    if (active || card.item.diviso())
        out.append(AzioneScheda::Togli);
    if (active)
        out.append(AzioneScheda::Stampa);
    out.append(AzioneScheda::Altro);
    return out;
}

QList<VoceMenu> vociMenu(const ExpiryItem &item)
{
    QList<VoceMenu> out;
    const bool active = attivo(item);
    if (active) {
        for (const QString &tipo : tipiEtichetta()) {
            const InfoTipo &info = infoTipo(tipo);
            out.append({tipo, info.verbo, info.icona});
        }
        // A VoceMenu with an empty valore becomes a separator in menu().
        out.append(VoceMenu{});
        if (!item.isFraction)
            out.append({QStringLiteral("dividi"), QStringLiteral("Dividi in parti"), QStringLiteral("call_split")});
    }
    out.append({QStringLiteral("scheda"), QStringLiteral("Scheda prodotto"), QStringLiteral("description")});
    out.append({QStringLiteral("lotti"), QStringLiteral("Lotti e QR"), QStringLiteral("qr_code_2")});
    out.append({QStringLiteral("nota"), QStringLiteral("Modifica nota"), QStringLiteral("edit_note")});
    return out;
}

// ---- photos ----

ImmaginiSchede::Stato ImmaginiSchede::stato(const QString &indirizzo) const
{
    // An address never asked for reads Assente.
    return m_stato.value(indirizzo, Stato::Assente);
}

QImage ImmaginiSchede::immagine(const QString &indirizzo)
{
    // The address is marked Carica before the load is spawned, so the repeated paints that follow
    // do not start a second load.
    if (!m_stato.contains(indirizzo)) {
        m_stato.insert(indirizzo, Stato::Carica);
        spawn(carica(indirizzo));
    }
    // Empty while the photo loads or after it broke.
    return m_immagini.value(indirizzo);
}

QPixmap ImmaginiSchede::miniatura(const QString &indirizzo, int lato, qreal dpr)
{
    // Each size and pixel ratio is a separate entry, for example "url#40@2".
    const QString chiave = indirizzo + u'#' + QString::number(lato) + u'@' + QString::number(dpr);
    const auto found = m_miniature.constFind(chiave);
    if (found != m_miniature.constEnd())
        return *found;
    const QImage image = immagine(indirizzo);
    if (image.isNull())
        return {};
    // For example, a 40 px side at ratio 1.5 gives a 60 px image. It is scaled to cover that
    // square, then its centre is cut out.
    const int px = int(std::lround(lato * dpr));
    QImage scaled = image.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled = scaled.copy((scaled.width() - px) / 2, (scaled.height() - px) / 2, px, px);
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(dpr);
    m_miniature.insert(chiave, pixmap);
    return pixmap;
}

ImmaginiSchede::~ImmaginiSchede()
{
    // The loads still waiting end now instead of waiting on replies that die with the manager.
    abbandonaCaricamenti(m_net);
}

QCoro::Task<> ImmaginiSchede::carica(QString indirizzo)
{
    QPointer<ImmaginiSchede> self(this);
    // The manager is made on the first load and is a child of the cache.
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    // The shared photo loader: its size and time caps, and only http(s) addresses.
    QImage image = co_await caricaImmagine(m_net, indirizzo);
    // The cache can be destroyed during the await, and self tells the code after it.
    if (!self)
        co_return;
    if (image.isNull()) {
        m_stato.insert(indirizzo, Stato::Rotta);
    } else {
        // Only thumbnails are kept, so a long list of photos stays small; the full view loads its own.
        if (image.width() > kLatoMassimo || image.height() > kLatoMassimo)
            image = image.scaled(kLatoMassimo, kLatoMassimo, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_immagini.insert(indirizzo, image);
        m_stato.insert(indirizzo, Stato::Pronta);
    }
    // A failure also signals, so the broken icon replaces the placeholder.
    emit cambiata();
}

// ---- model ----

QString ItemCardModel::chiave(const GruppoPorzioni &g)
{
    // Name and expiry date identify a group across reloads, for example "Sugo|2025-03-05".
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
    // Only groups still present stay open. One that leaves the list and comes back later starts
    // closed.
    m_aperti.intersect(presenti);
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
            // An open group is followed at once by a compact card for each of its portions.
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
    // Out-of-range rows give null, and every caller checks for it.
    return row >= 0 && row < m_righe.size() ? &m_righe.at(row) : nullptr;
}

int ItemCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_righe.size());
}

int ItemCardModel::rigaDi(qint64 itemId) const
{
    // Portion cards inside open groups count as product rows, so the first row carrying the id
    // wins.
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
    // The group's portions fill rows row+1 to row+n: a group at row 3 with 4 portions covers rows
    // 4 to 7.
    const int n = int(r->gruppo.porzioni.size());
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
        // The portions are copied first because inserting into m_righe may reallocate it, and that
        // would leave references into it dangling.
        const QList<ExpiryItem> porzioni = m_righe.at(row).gruppo.porzioni;
        for (int i = 0; i < n; ++i) {
            RigaScheda porzione;
            porzione.card.item = porzioni.at(i);
            porzione.card.compatta = true;
            m_righe.insert(row + 1 + i, std::move(porzione));
        }
        endInsertRows();
    }
    // The group row itself changes too: its arrow and its accessible "aperto/chiuso".
    emit dataChanged(index(row), index(row));
}

QVariant ItemCardModel::data(const QModelIndex &index, int role) const
{
    const RigaScheda *r = riga(index.row());
    if (!r || index.parent().isValid())
        return {};
    // Only the display text and the accessible text are given; painting is all done by the
    // delegate.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (r->tipo) {
    case RigaScheda::Tipo::Prodotto:
        return role == Qt::DisplayRole ? r->card.item.productName : testoAccessibile(r->card, m_oggi);
    case RigaScheda::Tipo::Gruppo:
        return QString(QStringLiteral("Porzioni di ") + r->gruppo.nome + QStringLiteral(", %1 in magazzino").arg(r->gruppo.porzioni.size())
                       + (r->aperto ? QStringLiteral(", aperto") : QStringLiteral(", chiuso")));
    case RigaScheda::Tipo::Etichetta:
        return r->etichetta.name;
    }
    return {};
}

// ---- delegate ----

ItemCardDelegate::ItemCardDelegate(QListView *view, ItemCardModel *model, ImmaginiSchede *immagini, Clock &clock)
    : QStyledItemDelegate(view), m_view(view), m_model(model), m_immagini(immagini), m_clock(clock)
{
    // The view filter handles keys and focus, and the viewport filter handles mouse moves and
    // leaving.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // A click on a card half out of sight must not scroll it before the button is released:
    // the view follows the current card only when the keyboard moved it.
    view->setAutoScroll(false);
    // The view scrolls to the new current card only when no mouse button is down.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_view && current.isValid() && QGuiApplication::mouseButtons() == Qt::NoButton)
            m_view->scrollTo(current);
    });
    // On a new current row, focus goes to its first enabled action other than the photo. Groups
    // and labels get no focused action.
    const auto resetFocus = [this] {
        m_focus.reset();
        if (!m_view)
            return;
        const RigaScheda *r = m_model->riga(m_view->currentIndex().row());
        if (r && r->tipo == RigaScheda::Tipo::Prodotto) {
            for (AzioneScheda a : azioniScheda(r->card)) {
                if (a != AzioneScheda::Foto && abilitata(r->card, a)) {
                    m_focus = a;
                    break;
                }
            }
        }
        m_view->viewport()->update();
    };
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, resetFocus);
    // Row numbers in the hover and press state mean nothing after a reset, so they are cleared.
    connect(model, &QAbstractItemModel::modelReset, this, [this, resetFocus] {
        m_hoverRow = -1;
        m_hover.reset();
        m_pressRow = -1;
        m_press.reset();
        resetFocus();
    });
    if (immagini) {
        connect(immagini, &ImmaginiSchede::cambiata, this, [this] {
            if (m_view)
                m_view->viewport()->update();
        });
    }
}

void ItemCardDelegate::detach()
{
    if (!m_view)
        return;
    // After detach, the methods that need the view return early or fall back, so larghezza gives
    // 400.
    m_view->removeEventFilter(this);
    m_view->viewport()->removeEventFilter(this);
    m_view = nullptr;
}

QDate ItemCardDelegate::oggi() const
{
    return m_clock.now().date();
}

bool ItemCardDelegate::abilitata(const ItemCard &card, AzioneScheda azione) const
{
    // The two predicates come from ItemCardActions::collega. While one is unset, every action
    // counts as enabled.
    if (azione == AzioneScheda::Stampa && m_inStampa && m_inStampa(card.item.id))
        return false;
    const bool scrive = azione == AzioneScheda::Usa || azione == AzioneScheda::Usato || azione == AzioneScheda::Togli;
    if (scrive && m_inScrittura && m_inScrittura(card.item.id))
        return false;
    return true;
}

int ItemCardDelegate::larghezza() const
{
    return m_view ? m_view->viewport()->width() : 400;
}

// The one place where a card's rectangles are made. paint, hit testing, hover and tooltips all
// call it, and the assert at the end ties its height to altezzaScheda.
ItemCardDelegate::Layout ItemCardDelegate::layoutScheda(const ItemCard &card, const QRect &rect) const
{
    Layout l;
    const ExpiryItem &item = card.item;
    const QFont base = m_view ? m_view->font() : QFont();
    const QFontMetrics nome(fontOf(base, card.compatta ? 13 : 14, QFont::Bold));
    const QFontMetrics piccolo(fontOf(base, 12));
    const QFontMetrics badge(fontOf(base, 12, QFont::DemiBold));
    const QFontMetrics bottoni(fontOf(base, 13.5, QFont::DemiBold));
    const int indent = card.compatta ? kRientro : 0;
    // A card is never narrower than 160 px, whatever the view's width.
    l.card = QRect(rect.left() + indent, rect.top(), std::max(160, rect.width() - indent), 0);
    const int left = l.card.left() + kBar + kPad;
    const int right = l.card.right() - kPad;
    const int top = l.card.top() + kPad;

    int x = left;
    if (!pulito(item.photoUrl).isEmpty()) {
        const int lato = card.compatta ? 32 : 40;
        l.foto = QRect(x, top, lato, lato);
        x += lato + 10;
    }
    if (card.compatta) {
        l.rientro = QRect(x, top + 1, 18, 18);
        x += 18 + 6;
    }
    int destra = right;
    if (card.onApri) {
        // The Apri button is a 36 px square at the top right, raised 6 px above the padding.
        const QRect apri(right - 36 + 1, top - 6, 36, 36);
        l.controlli.append({AzioneScheda::Apri, apri});
        destra = apri.left() - 4;
    }
    const StatoScheda stato = statoScheda(item, oggi());
    const int bw = larghezzaBadge(badge, stato.testo);
    // The status badge sits right-aligned, just left of Apri when there is one.
    l.badge = QRect(destra - bw + 1, top, bw, kBadgeH);
    // The width left for the text column, never less than 40.
    const int colonna = std::max(40, l.badge.left() - 8 - x);

    int y = top;
    const int nomeH = card.compatta ? 20 : 22;
    int nomeW = std::min(colonna, nome.horizontalAdvance(item.productName) + 2);
    if (card.frazioni > 0) {
        l.chipTesto = testoFrazioni(card.frazioni, item.porzioniAttive);
        // The chip is its text plus room for an icon as tall as the name and 16 px of padding. The
        // name shrinks to make room for it, but not below 30 px.
        const int cw = std::min(colonna, badge.horizontalAdvance(l.chipTesto) + nomeH + 16);
        nomeW = std::min(nomeW, std::max(30, colonna - cw - 6));
        l.chip = QRect(x + nomeW + 6, y + 1, std::min(cw, colonna - nomeW - 6), nomeH - 2);
    }
    l.nome = QRect(x, y, nomeW, nomeH);
    y += nomeH + 2;
    if (rigaPorzioneDi(item)) {
        l.porzione = QRect(x, y, colonna, 16);
        y += 18;
    }
    l.tipo = QRect(x, y, colonna, 16);
    y += 18;
    if (rigaQuantita(item)) {
        l.quantita = QRect(x, y, colonna, 18);
        y += 20;
    }
    // The expiry line starts 4 px under the tallest of the text, the photo and the badge.
    y = std::max({y, l.foto.isEmpty() ? y : l.foto.bottom() + 1, l.badge.bottom() + 1}) + 4;

    QString icona2;
    QString testo2;
    secondaRiga(card, &icona2, &testo2);
    l.scadenza = QRect(left, y, right - left + 1, 18);
    y += 20;

    // 22 px are kept for the block's icon; paintBlocco wraps to the same width.
    const int larga = right - left + 1 - 22;
    const QFontMetrics corsivo(fontOf(base, 12, QFont::Normal, true));
    const QString note = pulito(item.notes);
    if (!note.isEmpty()) {
        const int n = contaRighe(corsivo, note.simplified(), larga, 3);
        l.note = QRect(left, y + 2, right - left + 1, n * 17);
        y = l.note.bottom() + 1;
    }
    const QString ingredienti = pulito(item.ingredientsText);
    if (!ingredienti.isEmpty()) {
        const int n = contaRighe(piccolo, ingredienti.simplified(), larga, 3);
        l.ingredienti = QRect(left, y + 2, right - left + 1, n * 17);
        y = l.ingredienti.bottom() + 1;
    }

    // The action row: the buttons on the left, print and the menu on the right.
    y += 8;
    int bx = left;
    int dx = right + 1;
    QList<QPair<AzioneScheda, QRect>> destri;
    for (AzioneScheda a : azioniScheda(card)) {
        if (a == AzioneScheda::Foto || a == AzioneScheda::Apri)
            continue;
        if (a == AzioneScheda::Stampa || a == AzioneScheda::Altro)
            continue;
        const Bottone b = bottone(a);
        // For example, a text 40 px wide gives 40 + 14 + 18 + 6 + 16 = 94 px: padding, icon, gap
        // and right margin.
        const int w = bottoni.horizontalAdvance(b.testo) + 14 + 18 + 6 + 16;
        l.controlli.append({a, QRect(bx, y, w, kBottone)});
        bx += w + 8;
    }
    const QList<AzioneScheda> tutte = azioniScheda(card);
    // Altro is placed first and takes the rightmost slot, then Stampa to its left. prepend keeps
    // destri in left-to-right order.
    for (AzioneScheda a : {AzioneScheda::Altro, AzioneScheda::Stampa}) {
        if (!tutte.contains(a))
            continue;
        dx -= kBottone;
        destri.prepend({a, QRect(dx, y, kBottone, kBottone)});
        dx -= 4;
    }
    l.controlli.append(destri);
    if (!l.foto.isEmpty())
        l.controlli.prepend({AzioneScheda::Foto, l.foto});
    y += kBottone + 8;
    l.card.setBottom(y - 1);
    // The row height includes the space under the card: 6 px for a portion and kGap otherwise.
    l.height = y - rect.top() + (card.compatta ? 6 : kGap);
    Q_ASSERT(l.height == altezzaScheda(card, rect.width()));
    return l;
}

const ItemCardDelegate::Metriche &ItemCardDelegate::metriche() const
{
    const QFont base = m_view ? m_view->font() : QFont();
    // The metrics are rebuilt only when the view's font changes, because altezzaScheda runs for
    // every row.
    if (!m_metriche || m_metriche->base != base)
        m_metriche.emplace(Metriche{base, QFontMetrics(fontOf(base, 12)), QFontMetrics(fontOf(base, 12, QFont::Normal, true))});
    return *m_metriche;
}

// The height alone, as the layout above makes it: the view asks it of every card, so it measures
// only the wrapped notes and ingredients.
int ItemCardDelegate::altezzaScheda(const ItemCard &card, int width) const
{
    const ExpiryItem &item = card.item;
    const Metriche &m = metriche();
    const int cardWidth = std::max(160, width - (card.compatta ? kRientro : 0));
    // Equals right - left + 1 of layoutScheda. Any change there must be made here too, or the
    // assert fails.
    const int inner = cardWidth - 1 - kBar - 2 * kPad + 1;
    int y = kPad + (card.compatta ? 20 : 22) + 2;
    if (item.isFraction && !pulito(item.parentProductName).isEmpty())
        y += 18;
    y += 18;
    if (attivo(item) && item.lotResiduo)
        y += 20;
    const int foto = pulito(item.photoUrl).isEmpty() ? 0 : kPad + (card.compatta ? 32 : 40);
    // For example, an active full card with a lot, no photo and no notes gives 12 + 22 + 2 + 18 +
    // 20 = 74, then max(74, 36) + 24 = 98, then + 60 = 158, and 168 with the gap.
    y = std::max({y, foto, kPad + kBadgeH}) + 4 + 20;
    const QString note = pulito(item.notes);
    if (!note.isEmpty())
        y += 2 + contaRighe(m.corsivo, note.simplified(), inner - 22, 3) * 17;
    const QString ingredienti = pulito(item.ingredientsText);
    if (!ingredienti.isEmpty())
        y += 2 + contaRighe(m.piccolo, ingredienti.simplified(), inner - 22, 3) * 17;
    y += 8 + kBottone + 8;
    return y + (card.compatta ? 6 : kGap);
}

int ItemCardDelegate::altezzaGruppo() const
{
    return 68 + kGap;
}

int ItemCardDelegate::altezzaEtichetta() const
{
    return 74 + kGap;
}

QSize ItemCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const RigaScheda *r = m_model->riga(index.row());
    if (!r)
        return {};
    // The width comes from the viewport, not from the option, so sizeHint and paint agree.
    const int w = larghezza();
    switch (r->tipo) {
    case RigaScheda::Tipo::Prodotto:
        return {w, altezzaScheda(r->card, w)};
    case RigaScheda::Tipo::Gruppo:
        return {w, altezzaGruppo()};
    case RigaScheda::Tipo::Etichetta:
        // A list may place a live label row over the card; it says its own height.
        if (QWidget *riga = m_view ? m_view->indexWidget(index) : nullptr)
            return {w, riga->heightForWidth(w) + kGap};
        return {w, altezzaEtichetta()};
    }
    return {};
}

void ItemCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RigaScheda *r = m_model->riga(index.row());
    if (!r)
        return;
    // A row counts as current only while the view has focus, so the focus ring goes when focus
    // leaves.
    const bool corrente = m_view && m_view->hasFocus() && m_view->currentIndex() == index;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (r->tipo) {
    case RigaScheda::Tipo::Prodotto:
        paintScheda(painter, r->card, option.rect, index.row(), corrente);
        break;
    case RigaScheda::Tipo::Gruppo:
        paintGruppo(painter, *r, option.rect, corrente);
        break;
    case RigaScheda::Tipo::Etichetta:
        // A label row with a widget over it lets the widget draw itself.
        if (!m_view || !m_view->indexWidget(index))
            paintEtichetta(painter, r->etichetta, option.rect, corrente);
        break;
    }
    painter->restore();
}

void ItemCardDelegate::paintScheda(QPainter *p, const ItemCard &card, const QRect &rect, int row, bool corrente) const
{
    const ThemeColors &c = themeColors(isDarkContext(m_view));
    const QFont base = m_view ? m_view->font() : QFont();
    const ExpiryItem &item = card.item;
    const Layout l = layoutScheda(card, rect);
    const StatoScheda stato = statoScheda(item, oggi());
    const QColor colore = coloreStato(stato.colore, c);

    // A raised card, or a flat outlined one on cream for a portion inside a group.
    QPainterPath path;
    path.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (card.compatta) {
        p->fillPath(path, c.dark ? c.surface.lighter(112) : QColor(0xFF, 0xFB, 0xF2));
        p->setPen(QPen(c.border, 1));
        p->drawPath(path);
    } else {
        QPainterPath ombra;
        ombra.addRoundedRect(QRectF(l.card).translated(0, 1.5), 12, 12);
        QColor shadow(0, 0, 0, c.dark ? 60 : 22);
        p->fillPath(ombra, shadow);
        p->fillPath(path, c.surface);
        p->setPen(QPen(corrente ? c.accent : c.border, corrente ? 1.5 : 1));
        p->drawPath(path);
    }
    p->save();
    p->setClipPath(path);
    // The clip keeps the status bar inside the rounded corners.
    p->fillRect(QRect(l.card.left(), l.card.top(), kBar, l.card.height()), colore);
    p->restore();

    if (!l.foto.isEmpty()) {
        const QString indirizzo = PhotoIconButton::fullUrl(pulito(item.photoUrl), m_base);
        const qreal dpr = m_view ? m_view->devicePixelRatioF() : 1.0;
        // Asking for the thumbnail starts its load on the first paint. Until it arrives, a plain
        // square is drawn, with the broken icon only once the load has failed.
        const QPixmap thumb = m_immagini ? m_immagini->miniatura(indirizzo, l.foto.width(), dpr) : QPixmap();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(l.foto), 8, 8);
        if (!thumb.isNull()) {
            p->save();
            p->setClipPath(clip);
            p->drawPixmap(l.foto, thumb);
            p->restore();
        } else {
            p->fillPath(clip, c.border);
            if (!m_immagini || m_immagini->stato(indirizzo) == ImmaginiSchede::Stato::Rotta)
                paintMaterialIcon(*p, QRectF(l.foto).adjusted(8, 8, -8, -8), QStringLiteral("broken_image"), c.muted);
        }
    }
    if (!l.rientro.isEmpty())
        paintMaterialIcon(*p, QRectF(l.rientro), QStringLiteral("subdirectory_arrow_right"), c.muted);

    QFont nome = fontOf(base, card.compatta ? 13 : 14, QFont::Bold);
    p->setFont(nome);
    p->setPen(c.text);
    p->drawText(l.nome, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(nome).elidedText(item.productName, Qt::ElideRight, l.nome.width()));
    const QFont badgeFont = fontOf(base, 12, QFont::DemiBold);
    if (!l.chip.isEmpty()) {
        QColor fill = c.accent;
        fill.setAlphaF(0.12f);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(QRectF(l.chip), l.chip.height() / 2.0, l.chip.height() / 2.0);
        paintMaterialIcon(*p, QRectF(l.chip.left() + 7, l.chip.top() + 2, l.chip.height() - 4, l.chip.height() - 4),
                          QStringLiteral("account_tree"), c.accent);
        p->setFont(badgeFont);
        p->setPen(c.accent);
        const QRect tr = l.chip.adjusted(l.chip.height() + 6, 0, -8, 0);
        p->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(badgeFont).elidedText(l.chipTesto, Qt::ElideRight, tr.width()));
    }
    paintBadge(p, l.badge, stato.testo, colore, badgeFont);

    const QFont piccolo = fontOf(base, 12);
    p->setFont(piccolo);
    const QFontMetrics fmp(piccolo);
    if (const auto porzione = rigaPorzioneDi(item); porzione && !l.porzione.isEmpty())
        paintIconaTesto(p, l.porzione.left(), l.porzione, QStringLiteral("subdirectory_arrow_right"), *porzione, c.muted);
    p->setPen(c.muted);
    p->drawText(l.tipo, Qt::AlignVCenter | Qt::AlignLeft, fmp.elidedText(rigaTipo(item), Qt::ElideRight, l.tipo.width()));
    if (const auto q = rigaQuantita(item); q && !l.quantita.isEmpty()) {
        p->setFont(fontOf(base, 12.5, QFont::DemiBold));
        paintIconaTesto(p, l.quantita.left(), l.quantita, QStringLiteral("inventory_2"), *q, c.accent);
    }

    p->setFont(fontOf(base, 12.5));
    QString icona2;
    QString testo2;
    const QString scadenza = secondaRiga(card, &icona2, &testo2);
    const QColor testoColore = c.text;
    int x = paintIconaTesto(p, l.scadenza.left(), l.scadenza, QStringLiteral("event"), scadenza, testoColore);
    // The second item starts 16 px after the end of the expiry text.
    if (!testo2.isEmpty())
        paintIconaTesto(p, x + 16, l.scadenza, icona2, testo2, c.muted);

    const auto paintBlocco = [&](const QRect &r, const QString &icona, const QString &testo, const QFont &font) {
        if (r.isEmpty())
            return;
        p->setFont(font);
        const QFontMetrics fm(font);
        paintMaterialIcon(*p, QRectF(r.left(), r.top() + 1, 15, 15), icona, c.muted);
        p->setPen(c.muted);
        // The same wrapping as contaRighe measured, 17 px a line, so the block fills exactly its
        // rectangle.
        const QStringList ls = righe(fm, testo, r.width() - 22, 3);
        for (int i = 0; i < ls.size(); ++i)
            p->drawText(QRect(r.left() + 22, r.top() + i * 17, r.width() - 22, 17), Qt::AlignVCenter | Qt::AlignLeft, ls.at(i));
    };
    paintBlocco(l.note, QStringLiteral("sticky_note_2"), pulito(item.notes), fontOf(base, 12, QFont::Normal, true));
    paintBlocco(l.ingredienti, QStringLiteral("list"), pulito(item.ingredientsText), piccolo);

    const QFont bottoni = fontOf(base, 13.5, QFont::DemiBold);
    for (const auto &[a, r] : l.controlli) {
        if (a == AzioneScheda::Foto) {
            // The photo gets only a focus ring; its thumbnail was drawn above.
            if (corrente && m_focus == a) {
                p->setPen(QPen(c.focus, 2));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(QRectF(r).adjusted(-2, -2, 2, 2), 9, 9);
            }
            continue;
        }
        const bool enabled = abilitata(card, a);
        QColor tinta = a == AzioneScheda::Togli ? c.danger
                       : (a == AzioneScheda::Usa || a == AzioneScheda::Usato) ? c.success
                                                                             : c.muted;
        if (a == AzioneScheda::Usa || a == AzioneScheda::Usato)
            tinta = c.success;
        if (!enabled) {
            tinta = c.muted;
            tinta.setAlphaF(0.45f);
        }
        // Hover shows only on an enabled control in the hovered row.
        const bool hover = enabled && m_hoverRow == row && m_hover == a;
        const bool focus = corrente && m_focus == a;
        const Bottone b = bottone(a);
        const bool conTesto = !b.testo.isEmpty();
        // Buttons with text are always outlined. Icon-only buttons get a round background only
        // when hovered or focused.
        if (conTesto || hover || focus) {
            QColor border = a == AzioneScheda::Togli ? c.danger : c.border;
            if (a == AzioneScheda::Togli)
                border.setAlphaF(0.45f);
            QColor fill = tinta;
            fill.setAlphaF(hover ? 0.12f : 0.0f);
            p->setBrush(fill);
            p->setPen(focus ? QPen(c.focus, 2) : conTesto ? QPen(border, 1) : Qt::NoPen);
            p->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), conTesto ? 10 : r.height() / 2.0, conTesto ? 10 : r.height() / 2.0);
        }
        if (conTesto) {
            paintMaterialIcon(*p, QRectF(r.left() + 14, r.center().y() - 9 + 1, 18, 18), b.icona, tinta);
            p->setFont(bottoni);
            p->setPen(a == AzioneScheda::Togli ? tinta : (enabled ? c.text : tinta));
            p->drawText(r.adjusted(14 + 18 + 6, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, b.testo);
        } else {
            const QString icona = a == AzioneScheda::Apri ? QStringLiteral("expand_more") : b.icona;
            paintMaterialIcon(*p, QRectF(r.center().x() - 11 + 1, r.center().y() - 11 + 1, 22, 22), icona,
                              enabled ? (a == AzioneScheda::Stampa ? c.accent : c.muted) : tinta);
        }
    }
}

void ItemCardDelegate::paintGruppo(QPainter *p, const RigaScheda &riga, const QRect &rect, bool corrente) const
{
    const ThemeColors &c = themeColors(isDarkContext(m_view));
    const QFont base = m_view ? m_view->font() : QFont();
    const GruppoPorzioni &g = riga.gruppo;
    // The group turns the danger colour once its portions have expired.
    const bool scaduto = g.scaduto(oggi());
    const QColor colore = scaduto ? c.danger : c.accent;
    const QRect card(rect.left(), rect.top(), rect.width(), altezzaGruppo() - kGap);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QPainterPath ombra;
    ombra.addRoundedRect(QRectF(card).translated(0, 1.5), 12, 12);
    p->fillPath(ombra, QColor(0, 0, 0, c.dark ? 60 : 22));
    p->fillPath(path, c.surface);
    p->setPen(QPen(corrente ? c.focus : c.border, corrente ? 2 : 1));
    p->drawPath(path);
    const int left = card.left() + kPad + 2;
    const int right = card.right() - kPad;
    paintMaterialIcon(*p, QRectF(left, card.center().y() - 12, 24, 24), QStringLiteral("account_tree"), colore);
    paintMaterialIcon(*p, QRectF(right - 23, card.center().y() - 12, 24, 24),
                      riga.aperto ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), c.muted);
    const QFont badgeFont = fontOf(base, 12, QFont::DemiBold);
    const QString n = QString::number(g.porzioni.size());
    const int bw = larghezzaBadge(QFontMetrics(badgeFont), n);
    // The count badge sits left of the arrow, 30 px in from the right padding.
    const QRect badge(right - 30 - bw, card.center().y() - kBadgeH / 2, bw, kBadgeH);
    paintBadge(p, badge, n, colore, badgeFont);
    const int x = left + 24 + 12;
    const int w = std::max(20, badge.left() - 8 - x);
    const QFont titolo = fontOf(base, 14, QFont::Bold);
    p->setFont(titolo);
    p->setPen(c.text);
    p->drawText(QRect(x, card.top() + 12, w, 22), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(titolo).elidedText(QStringLiteral("Porzioni di ") + g.nome, Qt::ElideRight, w));
    const QFont piccolo = fontOf(base, 12);
    p->setFont(piccolo);
    p->setPen(c.muted);
    const QString sotto = QStringLiteral("%1 in magazzino · %2 il %3")
                              .arg(g.porzioni.size())
                              .arg(scaduto ? QStringLiteral("scadute") : QStringLiteral("scadono"), giorno(g.scadenza()));
    p->drawText(QRect(x, card.top() + 35, w, 18), Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(piccolo).elidedText(sotto, Qt::ElideRight, w));
}

void ItemCardDelegate::paintEtichetta(QPainter *p, const QuickLabel &label, const QRect &rect, bool corrente) const
{
    const ThemeColors &c = themeColors(isDarkContext(m_view));
    const QFont base = m_view ? m_view->font() : QFont();
    const QDate oggi = m_clock.now().date();
    // The bar and badge colour comes from the label's state at the clock's current time.
    const QColor colore = coloreStatoEtichetta(label, m_clock);
    const InfoTipo &tipo = infoTipo(label.type);
    const QRect card(rect.left(), rect.top(), rect.width(), altezzaEtichetta() - kGap);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QPainterPath ombra;
    ombra.addRoundedRect(QRectF(card).translated(0, 1.5), 12, 12);
    p->fillPath(ombra, QColor(0, 0, 0, c.dark ? 60 : 22));
    p->fillPath(path, c.surface);
    p->setPen(QPen(corrente ? c.focus : c.border, corrente ? 2 : 1));
    p->drawPath(path);
    p->save();
    p->setClipPath(path);
    p->fillRect(QRect(card.left(), card.top(), kBar, card.height()), colore);
    p->restore();
    const int left = card.left() + kBar + kPad;
    const int right = card.right() - kPad;
    const QFont badgeFont = fontOf(base, 12, QFont::DemiBold);
    const QString stato = testoStatoEtichetta(label, oggi);
    const int bw = larghezzaBadge(QFontMetrics(badgeFont), stato);
    const QRect badge(right - bw + 1, card.top() + kPad, bw, kBadgeH);
    paintBadge(p, badge, stato, colore, badgeFont);
    const int w = std::max(20, badge.left() - 8 - left);
    const QFont timbro = fontOf(base, 11.5, QFont::Bold);
    p->setFont(timbro);
    paintIconaTesto(p, left, QRect(left, card.top() + 10, w, 16), tipo.icona, tipo.timbro, tipo.colore);
    const QFont nome = fontOf(base, 14, QFont::DemiBold);
    p->setFont(nome);
    p->setPen(c.text);
    p->drawText(QRect(left, card.top() + 28, w, 20), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(nome).elidedText(label.name, Qt::ElideRight, w));
    const QFont piccolo = fontOf(base, 12);
    p->setFont(piccolo);
    p->setPen(c.muted);
    const QString date = label.startDate.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" → ") + giorno(label.expiryDate);
    p->drawText(QRect(left, card.top() + 48, right - left, 16), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(piccolo).elidedText(date, Qt::ElideRight, right - left));
}

QList<QPair<AzioneScheda, QRect>> ItemCardDelegate::controlliDi(int row, const QRect &rect) const
{
    const RigaScheda *r = m_model->riga(row);
    if (!r || r->tipo != RigaScheda::Tipo::Prodotto)
        return {};
    // The layout is remade on each call, so a hit test always matches what paint drew at that
    // rectangle.
    return layoutScheda(r->card, rect).controlli;
}

QRect ItemCardDelegate::rettangolo(int row, AzioneScheda azione) const
{
    if (!m_view)
        return {};
    for (const auto &[a, r] : controlliDi(row, m_view->visualRect(m_model->index(row, 0)))) {
        if (a == azione)
            return r;
    }
    return {};
}

void ItemCardDelegate::premi(int row, AzioneScheda azione)
{
    const RigaScheda *r = m_model->riga(row);
    if (!r || r->tipo != RigaScheda::Tipo::Prodotto || !m_view)
        return;
    const QRect area = rettangolo(row, azione);
    // The card is copied because the callback or a slot may reset the model, which would free the
    // row r points into.
    const ItemCard card = r->card;
    if (azione == AzioneScheda::Apri) {
        if (card.onApri)
            card.onApri();
        return;
    }
    // The button's rectangle travels with the signal, so a menu can open under it.
    emit this->azione(card, azione, area);
}

bool ItemCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const RigaScheda *r = m_model->riga(index.row());
    if (!r)
        return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint pos = mouse->position().toPoint();
    if (r->tipo == RigaScheda::Tipo::Gruppo) {
        // A group opens or closes on release anywhere on its card except the gap below it.
        if (type == QEvent::MouseButtonRelease && option.rect.adjusted(0, 0, 0, -kGap).contains(pos)) {
            m_model->apriChiudi(index.row());
            return true;
        }
        return false;
    }
    std::optional<AzioneScheda> under;
    // If rectangles overlap, the later control in the list wins.
    for (const auto &[a, rr] : controlliDi(index.row(), option.rect)) {
        if (rr.contains(pos))
            under = a;
    }
    if (type == QEvent::MouseButtonPress) {
        m_pressRow = index.row();
        m_press = under;
        // The press returns false so the view still makes this row current.
        return false;
    }
    // An action fires only when press and release land on the same enabled control in the same
    // row; dragging off cancels it.
    const bool same = m_pressRow == index.row() && m_press && m_press == under;
    const std::optional<AzioneScheda> pressed = m_press;
    m_pressRow = -1;
    m_press.reset();
    if (same && abilitata(r->card, *pressed)) {
        m_focus = *pressed;
        premi(index.row(), *pressed);
        return true;
    }
    return false;
}

bool ItemCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RigaScheda *r = m_model->riga(index.row());
    if (r) {
        for (const auto &[a, rr] : controlliDi(index.row(), option.rect)) {
            // While printing, the print button's tip reads "Stampa in corso" instead of its usual
            // one.
            const QString tip = a == AzioneScheda::Stampa && !abilitata(r->card, a) ? QStringLiteral("Stampa in corso") : bottone(a).tooltip;
            if (rr.contains(event->pos()) && !tip.isEmpty()) {
                QToolTip::showText(event->globalPos(), tip, view, rr);
                return true;
            }
        }
    }
    QToolTip::hideText();
    // Always handled, so the view never shows its own tooltip over a card.
    return true;
}

void ItemCardDelegate::muoviFocus(int step)
{
    if (!m_view)
        return;
    const RigaScheda *r = m_model->riga(m_view->currentIndex().row());
    if (!r || r->tipo != RigaScheda::Tipo::Prodotto)
        return;
    QList<AzioneScheda> enabled;
    for (AzioneScheda a : azioniScheda(r->card)) {
        if (abilitata(r->card, a))
            enabled.append(a);
    }
    if (enabled.isEmpty())
        return;
    // An unknown focus goes to the first enabled action. Otherwise it moves and stops at the ends
    // without wrapping. With [Foto, Usato, Togli, Stampa, Altro] and focus on Togli, +1 gives
    // Stampa, and +1 from Altro stays on Altro.
    qsizetype at = m_focus ? enabled.indexOf(*m_focus) : -1;
    at = at < 0 ? 0 : std::clamp<qsizetype>(at + step, 0, enabled.size() - 1);
    m_focus = enabled.at(at);
    m_view->viewport()->update();
}

bool ItemCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_view)
        return false;
    if (watched == m_view->viewport() && event->type() == QEvent::Leave) {
        m_hoverRow = -1;
        m_hover.reset();
        m_view->viewport()->update();
    }
    // The view hands mouse moves to no delegate: the hovered control is found here.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_view->indexAt(pos);
        std::optional<AzioneScheda> under;
        bool mano = false;
        const RigaScheda *r = m_model->riga(index.row());
        if (r && r->tipo == RigaScheda::Tipo::Gruppo) {
            mano = true;
        } else if (r) {
            for (const auto &[a, rr] : controlliDi(index.row(), m_view->visualRect(index))) {
                if (rr.contains(pos))
                    under = a;
            }
            mano = under && abilitata(r->card, *under);
        }
        // The cursor and repaint change only when the row or the control under the mouse changes.
        if (m_hoverRow != index.row() || m_hover != under) {
            m_hoverRow = index.row();
            m_hover = under;
            m_view->viewport()->setCursor(mano ? Qt::PointingHandCursor : Qt::ArrowCursor);
            m_view->viewport()->update();
        }
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Left:
            muoviFocus(-1);
            return true;
        case Qt::Key_Right:
            muoviFocus(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: {
            // Enter or Space opens or closes a group, or presses the focused action of a product
            // card. The key is consumed either way.
            const int row = m_view->currentIndex().row();
            const RigaScheda *r = m_model->riga(row);
            if (r && r->tipo == RigaScheda::Tipo::Gruppo)
                m_model->apriChiudi(row);
            else if (r && r->tipo == RigaScheda::Tipo::Prodotto && m_focus && abilitata(r->card, *m_focus))
                premi(row, *m_focus);
            return true;
        }
        default:
            break;
        }
    }
    if (watched == m_view && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Tabbing in lands on the first card in sight; a click picks its own.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Only when focus arrives without a click and no row is current: the row at (4, 4) is the
        // first in sight, and row 0 is the fallback.
        if (event->type() == QEvent::FocusIn && reason != Qt::MouseFocusReason && !m_view->currentIndex().isValid() && m_model->rowCount() > 0) {
            const QModelIndex first = m_view->indexAt(QPoint(4, 4));
            m_view->setCurrentIndex(first.isValid() ? first : m_model->index(0, 0));
        }
        m_view->viewport()->update();
    }
    // Not the base's filter: it would take the view for an editor and close it on focus loss.
    return false;
}

// ---- actions ----

ItemCardActions::ItemCardActions(QWidget *context, StateScope *scope)
    : QObject(context), m_context(context), m_scope(scope), m_scopeDato(scope != nullptr), m_scritture(new ScrittureInCorso(this))
{
}

StateScope *ItemCardActions::scope() const
{
    if (m_scopeDato)
        return m_scope;
    return m_context ? findAbove<StateScope>(m_context) : nullptr;
}

bool ItemCardActions::inScrittura(qint64 itemId) const
{
    // Writes are tracked by item id as a string.
    return m_scritture->inCorso(QString::number(itemId));
}

void ItemCardActions::collega(ItemCardDelegate *delegate)
{
    // The delegate asks these predicates to disable buttons and repaints when either set changes.
    delegate->setInStampa([this](qint64 id) { return inStampa(id); });
    delegate->setInScrittura([this](qint64 id) { return inScrittura(id); });
    connect(delegate, &ItemCardDelegate::azione, this, [this, delegate](const ItemCard &card, AzioneScheda azione, QRect area) {
        QPoint globale;
        // The point stays a null QPoint when the delegate's parent is not a QListView.
        if (auto *view = qobject_cast<QListView *>(delegate->parent()))
            globale = view->viewport()->mapToGlobal(area.bottomLeft());
        esegui(card, azione, globale);
    });
    const auto ridipingi = [delegate] {
        if (auto *view = qobject_cast<QListView *>(delegate->parent()))
            view->viewport()->update();
    };
    connect(this, &ItemCardActions::inStampaChanged, delegate, ridipingi);
    connect(m_scritture, &ScrittureInCorso::changed, delegate, ridipingi);
    if (StateScope *s = scope())
        delegate->setServerBase(s->authStorage().serverBase());
}

void ItemCardActions::esegui(const ItemCard &card, AzioneScheda azione, QPoint globale)
{
    switch (azione) {
    case AzioneScheda::Foto:
        spawn(showFullImage(card));
        break;
    case AzioneScheda::Apri:
        if (card.onApri)
            card.onApri();
        break;
    case AzioneScheda::Usa:
        spawn(usa(card));
        break;
    case AzioneScheda::Usato:
        spawn(markStatus(card));
        break;
    case AzioneScheda::Togli:
        spawn(remove(card));
        break;
    case AzioneScheda::Stampa:
        // A print already running for this item ignores the press; print checks this again.
        if (!inStampa(card.item.id))
            spawn(print(card));
        break;
    case AzioneScheda::Altro:
        menu(card, globale);
        break;
    }
}

// An expired product is used only when the user says it was used before it expired; "togli"
// removes it instead. True when the action may go on.
QCoro::Task<bool> ItemCardActions::usabileSeScaduto(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return false;
    // A product that expires today is not expired: 0 days asks nothing.
    if (card.item.daysToExpiry(sc->clock().now().date()) >= 0)
        co_return true;
    const std::optional<QString> risposta = co_await chiediUsatoPrima(ctx, card.item.expiryDate);
    if (!self || !ctx)
        co_return false;
    // Answering "togli" runs the removal flow instead and stops the use. Any answer other than
    // "consumato", including a cancel, also stops it.
    if (risposta == QStringLiteral("togli")) {
        co_await remove(card);
        co_return false;
    }
    co_return risposta == QStringLiteral("consumato");
}

QCoro::Task<> ItemCardActions::usa(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return;
    const ExpiryItem item = card.item;
    const bool avanti = co_await usabileSeScaduto(card);
    if (!avanti || !self || !ctx)
        co_return;
    // Taken at once: a second press on the card finds it held.
    auto turno = m_scritture->inizia(QString::number(item.id));
    // If inizia gives nothing, a write on this item is already running and the press is dropped.
    if (!turno)
        co_return;
    const QString unita = item.lotUnita.value_or(QStringLiteral("pz"));
    // Without a lot, the unit shown is "pz" and the residue is 0.
    const std::optional<double> quanto = co_await chiediQuantiUsi(ctx, item.productName, unita, item.lotResiduo.value_or(0));
    if (!quanto || !ctx || !sc)
        co_return;
    const auto api = sc->haccpApi();
    std::exception_ptr failure;
    HaccpApi::UsoProdotto uso;
    try {
        uso = co_await api->usaProdotto(item.id, *quanto);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            emit self->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non registrato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        // Both notifications go out, so lists and activity reload from the server.
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    if (!ctx)
        co_return;
    // The server says whether the product is used up or how much is left.
    if (uso.finito)
        showAppSnack(ctx, QStringLiteral("Finito: ") + item.productName + QStringLiteral(" risulta usato"));
    else
        showAppSnack(ctx, QStringLiteral("Ne restano ") + Formato::quantita(uso.residuo, item.lotUnita.value_or(QString())));
}

namespace {

// Runs from the snack's button, possibly after the card has left the list. It therefore takes the
// api by value and checks everything else through QPointers.
QCoro::Task<> annullaUsato(std::shared_ptr<HaccpApi> api, QPointer<StateScope> sc, QPointer<QWidget> ctx, qint64 id,
                          QPointer<ItemCardActions> azioni)
{
    std::exception_ptr failure;
    try {
        QJsonObject body{{QStringLiteral("status"), QStringLiteral("active")}};
        co_await api->updateExpiryItem(id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (azioni)
            emit azioni->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non annullato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
}

} // namespace

QCoro::Task<> ItemCardActions::markStatus(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return;
    const ExpiryItem item = card.item;
    const bool avanti = co_await usabileSeScaduto(card);
    if (!avanti || !self || !ctx)
        co_return;
    if (!sc)
        co_return;
    // The slot is taken only after the expiry question, so that question can still lead to a
    // removal.
    auto turno = m_scritture->inizia(QString::number(item.id));
    if (!turno)
        co_return;
    // Read now: the undo uses them even after the card has left the list.
    const std::shared_ptr<HaccpApi> api = sc->haccpApi();
    std::exception_ptr failure;
    try {
        QJsonObject body{{QStringLiteral("status"), QStringLiteral("consumed")}};
        co_await api->updateExpiryItem(item.id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            emit self->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non salvato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    if (!ctx)
        co_return;
    SnackOptions options;
    options.azione = QStringLiteral("Annulla");
    options.durataMs = SnackHost::kActionMs;
    const qint64 id = item.id;
    QPointer<ItemCardActions> azioni(this);
    options.onAzione = [api, sc, ctx, id, azioni] { spawn(annullaUsato(api, sc, ctx, id, azioni)); };
    showAppSnack(ctx, QStringLiteral("Prodotto marcato come consumato"), options);
}

QCoro::Task<> ItemCardActions::remove(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return;
    const ExpiryItem item = card.item;
    // The slot is taken before the removal dialog, so a second Togli on the same card is refused
    // while the dialog is open.
    auto turno = m_scritture->inizia(QString::number(item.id));
    if (!turno)
        co_return;
    const bool scaduto = item.daysToExpiry(sc->clock().now().date()) < 0;
    // The dialog is told whether the item has fractions or active portions, and whether it has
    // expired.
    const bool figli = card.frazioni >= 1 || item.porzioniAttive >= 1;
    const std::optional<QJsonObject> risposta = co_await chiediRimozione(ctx, scaduto, figli);
    if (!risposta || !ctx || !sc)
        co_return;
    const auto api = sc->haccpApi();
    std::exception_ptr failure;
    try {
        // corpoRimozione turns the dialog's answer into the update body.
        QJsonObject body = corpoRimozione(*risposta);
        co_await api->updateExpiryItem(item.id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            emit self->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non rimosso: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    if (ctx)
        showAppSnack(ctx, QStringLiteral("Prodotto rimosso"));
}

QCoro::Task<> ItemCardActions::print(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    const qint64 id = card.item.id;
    if (!ctx || !sc || m_inStampa.contains(id))
        co_return;
    // One label at a time per product: the button stays disabled until this one is out.
    m_inStampa.insert(id);
    emit inStampaChanged();
    std::exception_ptr failure;
    try {
        co_await stampaEtichettaProdotto(*sc, card.item, 1);
    } catch (...) {
        failure = std::current_exception();
    }
    // The set is cleared only if the actions object still exists; otherwise it went with it.
    if (self) {
        m_inStampa.remove(id);
        emit inStampaChanged();
    }
    if (!ctx)
        co_return;
    // The error is handled outside the catch because co_await is not allowed inside a catch
    // handler.
    if (failure) {
        co_await mostraErroreStampa(ctx, failure);
        co_return;
    }
    showAppSnack(ctx, QStringLiteral("Etichetta inviata"));
}

void ItemCardActions::openLots(const ItemCard &card, bool dividi)
{
    if (m_context)
        apriLottiEAggiorna(m_context, card.item, dividi);
}

void ItemCardActions::menu(const ItemCard &card, QPoint globale)
{
    if (!m_context)
        return;
    auto *menu = new QMenu(m_context);
    menu->setObjectName(QStringLiteral("schedaMenu"));
    // The menu deletes itself when closed, and the triggered lambda holds its own copy of the
    // card.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const ThemeColors &c = themeColors(isDarkContext(m_context));
    for (const VoceMenu &v : vociMenu(card.item)) {
        if (v.valore.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        const bool tipo = tipiEtichetta().contains(v.valore);
        // Label types take their type colour; the other entries use the text colour.
        QAction *a = menu->addAction(materialIcon(v.icona, tipo ? infoTipo(v.valore).colore : c.text, 20), v.testo);
        a->setObjectName(QStringLiteral("menu_") + v.valore);
        a->setData(v.valore);
    }
    const ItemCard copia = card;
    connect(menu, &QMenu::triggered, this, [this, copia](QAction *a) { scelta(copia, a->data().toString()); });
    menu->popup(globale);
}

void ItemCardActions::scelta(const ItemCard &card, const QString &valore)
{
    if (valore == QLatin1String("nota")) {
        spawn(editNote(card));
    } else if (valore == QLatin1String("scheda")) {
        // The lot detail says itself when the token is missing.
        const QString token = pulito(card.item.qrToken);
        // An empty token is passed as nullopt.
        spawn(openProductCard(m_context, token.isEmpty() ? std::nullopt : std::optional<QString>(token)));
    } else if (valore == QLatin1String("lotti")) {
        openLots(card, false);
    } else if (valore == QLatin1String("dividi")) {
        openLots(card, true);
    } else if (valore == QLatin1String("abbattitura")) {
        spawn(scegliAbbattimento(m_context, Origine::da(card.item)));
    } else if (tipiEtichetta().contains(valore)) {
        spawn(etichettaDa(m_context, valore, card.item));
    }
}

QCoro::Task<> ItemCardActions::etichettaDa(QWidget *context, QString tipo, ExpiryItem item)
{
    const std::optional<QString> nome;
    // The label starts with no preset name and takes its origin from the item.
    const std::optional<Origine> origine = Origine::da(item);
    const bool salvata = co_await nuovaEtichetta(context, tipo, nome, origine);
    Q_UNUSED(salvata);
}

namespace {

// The note dialog while its save runs: what the save reads and updates.
struct NotaInCorso {
    QPointer<QDialog> dialog;
    QPointer<QPlainTextEdit> campo;
    QPointer<QPushButton> salva;
    QPointer<QPushButton> annulla;
    QPointer<RigaErrore> errore;
    QPointer<QWidget> ctx;
    QPointer<StateScope> scope;
    QPointer<ItemCardActions> azioni;
    qint64 id = 0;
};

QCoro::Task<> salvaNota(std::shared_ptr<NotaInCorso> n)
{
    // A Salva still busy from an earlier click returns at once, so two saves never overlap.
    if (!n->dialog || !n->campo || !n->ctx || !n->salva || occupato(n->salva))
        co_return;
    QPointer<StateScope> sc(n->scope);
    if (!sc)
        co_return;
    const QString testo = n->campo->toPlainText().trimmed();
    std::exception_ptr failure;
    {
        // The inner block limits busy's lifetime to the server call, and Annulla is disabled only
        // for that time.
        Occupato busy(n->salva, QStringLiteral("Salvataggio…"));
        if (n->annulla)
            n->annulla->setEnabled(false);
        n->errore->setMessage({});
        const auto api = sc->haccpApi();
        try {
            QJsonObject body{{QStringLiteral("notes"), testo}};
            co_await api->updateExpiryItem(n->id, std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        if (n->annulla)
            n->annulla->setEnabled(true);
    }
    // A saved note only notifies a data change, not an activity change.
    if (!failure && sc)
        notifyDataChanged(*sc);
    if (failure) {
        if (n->azioni)
            emit n->azioni->scritturaFallita();
        // With the dialog open, the error shows in its error row and the text typed stays;
        // otherwise it becomes a snack.
        if (n->dialog && n->errore) {
            n->errore->setMessage(QStringLiteral("Nota non salvata: ") + ApiClient::errMessage(failure));
        } else if (n->ctx) {
            showAppSnack(n->ctx, QStringLiteral("Nota non salvata: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        }
        co_return;
    }
    if (n->dialog)
        n->dialog->accept();
    if (n->ctx)
        showAppSnack(n->ctx, QStringLiteral("Nota aggiornata"));
}

} // namespace

QCoro::Task<> ItemCardActions::editNote(ItemCard card)
{
    QPointer<QWidget> ctx(m_context);
    if (!ctx)
        co_return;
    QPointer<QDialog> dialog = nuovoDialogo(ctx, QStringLiteral("notaDialog"), QStringLiteral("Nota prodotto"));
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Nota prodotto"), content);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    col->addWidget(title);
    auto *label = new QLabel(QStringLiteral("Note (opzionali)"), content);
    label->setProperty("role", QStringLiteral("muted"));
    col->addWidget(label);
    auto *doc = new QTextDocument;
    // QPlainTextEdit needs a document with a QPlainTextDocumentLayout.
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    doc->setPlainText(card.item.notes.value_or(QString()));
    auto *field = new QPlainTextEdit(content);
    field->setObjectName(QStringLiteral("notaCampo"));
    field->setDocument(doc);
    field->setPlaceholderText(QStringLiteral("Es. allergeni, indicazioni, avvertenze…"));
    field->setTabChangesFocus(true);
    field->setAccessibleName(QStringLiteral("Note (opzionali)"));
    const int riga = field->fontMetrics().lineSpacing();
    // Three lines of text plus 16 px of frame.
    field->setFixedHeight(riga * 3 + 16);
    label->setBuddy(field);
    col->addWidget(field);
    auto *errore = new RigaErrore({}, content);
    errore->setObjectName(QStringLiteral("notaErrore"));
    col->addWidget(errore);
    layout->addWidget(new LiberaAllaChiusura({doc}, content, dialog));
    BottoniDialogo buttons =
        bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("notaAnnulla"), QStringLiteral("Salva"), QStringLiteral("notaSalva"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    // "Salva" closes the dialog only once the note is stored: a failure keeps what was typed.
    QObject::disconnect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto nota = std::make_shared<NotaInCorso>();
    nota->dialog = dialog;
    nota->campo = field;
    nota->salva = buttons.ok;
    nota->annulla = buttons.annulla;
    nota->errore = errore;
    nota->ctx = ctx;
    nota->scope = scope();
    nota->azioni = this;
    nota->id = card.item.id;
    // Salva starts the save, and only salvaNota accepts the dialog.
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, [nota] { spawn(salvaNota(nota)); });
    field->setFocus();
    const int esito = co_await attendiDialogo(dialog);
    Q_UNUSED(esito);
}

QCoro::Task<> ItemCardActions::showFullImage(ItemCard card)
{
    QPointer<QWidget> ctx(m_context);
    StateScope *sc = scope();
    if (!ctx || !sc)
        co_return;
    // A relative photo address is joined to the server base.
    const QString indirizzo = PhotoIconButton::fullUrl(pulito(card.item.photoUrl), sc->authStorage().serverBase());
    co_await mostraFoto(ctx, card.item.productName, indirizzo);
}

// ---- the full photo ----

namespace {

// The photo fitted in the page, zoomed by the wheel or + and - up to 5 times, moved by dragging.
class FotoZoom : public QWidget {
public:
    explicit FotoZoom(QWidget *parent) : QWidget(parent)
    {
        // Strong focus lets + and - reach keyPressEvent once the dialog focuses it.
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("fotoZoom"));
    }
    // `rotta` marks a null image as a failed load, which draws the broken icon; otherwise the
    // image is still on its way and only black shows.
    void setImmagine(QImage image, bool rotta)
    {
        m_image = std::move(image);
        m_rotta = rotta;
        update();
    }
    [[nodiscard]] qreal zoom() const { return m_zoom; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image.isNull()) {
            QColor c(Qt::white);
            c.setAlphaF(0.54f);
            if (m_rotta)
                paintMaterialIcon(p, QRectF(width() / 2.0 - 48, height() / 2.0 - 48, 96, 96), QStringLiteral("broken_image"), c);
            return;
        }
        // The image is fitted to the widget with its aspect ratio kept, then scaled by the zoom:
        // 1000x500 in 800x600 fits to 800x400, and at zoom 2 it becomes 1600x800.
        QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio) * m_zoom;
        // The image is centred and then moved by the drag offset; in that case the corner is
        // (-400, -100) before the offset.
        const QPointF topLeft = QPointF((width() - size.width()) / 2, (height() - size.height()) / 2) + m_offset;
        p.drawImage(QRectF(topLeft, size), m_image);
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // 1.25 and 0.8 cancel out, so one step in and one step out come back to the same zoom
        // unless the clamp intervened.
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Key_Equal zooms in too, so the unshifted key that also carries + works.
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            setZoom(m_zoom * 1.25);
        else if (event->key() == Qt::Key_Minus)
            setZoom(m_zoom * 0.8);
        else
            QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override { m_drag = event->position(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // At the fitted size there is nothing to drag and the offset stays zero.
        if (m_zoom <= 1.0)
            return;
        // Only the distance since the previous event is added, then the anchor follows the
        // pointer.
        m_offset += event->position() - m_drag;
        m_drag = event->position();
        update();
    }

private:
    void setZoom(qreal z)
    {
        // The zoom is kept between the fitted size and five times it; 4 × 1.25 gives 5, and
        // another step stays at 5.
        m_zoom = std::clamp(z, 1.0, 5.0);
        // Returning to the fitted size drops the offset, so the photo re-centres.
        if (m_zoom <= 1.0)
            m_offset = {};
        update();
    }
    QImage m_image;
    bool m_rotta = false;
    qreal m_zoom = 1.0;
    QPointF m_offset;
    QPointF m_drag;
};

// The photo through the shared loader, with its caps; a failure shows the broken image.
QCoro::Task<> caricaNelloZoom(QPointer<QNetworkAccessManager> net, QString indirizzo, QPointer<FotoZoom> zoom)
{
    const QImage image = co_await caricaImmagine(net, indirizzo);
    // The dialog may have closed during the load, so the widget is checked first.
    if (zoom)
        zoom->setImmagine(image, image.isNull());
}

} // namespace

QCoro::Task<> mostraFoto(QWidget *context, QString nome, QString indirizzo)
{
    QPointer<QDialog> dialog = nuovoDialogo(context, QStringLiteral("fotoDialog"), nome);
    dialog->setStyleSheet(QStringLiteral("QDialog#fotoDialog { background: black; } QLabel { color: white; }"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 16, 6);
    auto *close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("fotoChiudi"));
    close->setToolTip(QStringLiteral("Chiudi"));
    close->setIcon(materialIcon(QStringLiteral("close"), Qt::white, 22));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; }"));
    bar->addWidget(close);
    auto *title = new EtichettaTroncata(nome, 1, dialog);
    title->setObjectName(QStringLiteral("fotoTitolo"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    bar->addWidget(title, 1);
    layout->addLayout(bar);
    auto *zoom = new FotoZoom(dialog);
    layout->addWidget(zoom, 1);
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    // The dialog takes 90% of the calling window, or 900x640 without a context.
    if (QWidget *w = context ? context->window() : nullptr)
        dialog->resize(w->size() * 0.9);
    else
        dialog->resize(900, 640);
    zoom->setFocus();

    // The manager is a child of the dialog and dies with it; the QPointer shows that to the
    // loading coroutine.
    QPointer<QNetworkAccessManager> net = new QNetworkAccessManager(dialog);
    // The load is spawned without waiting, so the dialog appears before the photo.
    spawn(caricaNelloZoom(net, indirizzo, zoom));
    co_await attendiDialogo(dialog);
    // Reached once the dialog has closed: loads still pending on its manager are abandoned.
    abbandonaCaricamenti(net);
}

} // namespace haccp
