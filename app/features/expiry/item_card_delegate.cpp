/*
 * Draws the rows of a product list as cards (product cards, portion-group headers and quick-label
 * rows) and turns mouse and keyboard input on their drawn controls into actions. layoutScheda
 * places every rectangle of a product card, and both painting and every hit test (editorEvent,
 * helpEvent, eventFilter, rettangolo) go through it via controlliDi, so the area that reacts is
 * the area drawn. altezzaScheda repeats only the height part of that layout, because the view asks
 * it for every row; a debug assertion checks that both agree. Hover, press and keyboard-focus
 * state live in the delegate and are cleared when the model resets. A finished click or key press
 * on an enabled control reaches premi, which either opens the card or emits azione for the screen
 * to run.
 */
#include "features/expiry/item_card_delegate.h"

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
#include "widgets/abitudini.h"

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
using schede::attivo;

namespace {

// Space left under each full card, group header and label row; it is part of the row height but
// not of the drawn card, and a group header ignores clicks that land in it.
constexpr int kGap = 10;   // between cards
constexpr int kPad = 12;   // inside a card
// Width of the coloured status stripe on the card's left edge; text starts after this stripe plus
// the padding.
constexpr int kBar = 5;    // status bar
// Compact cards (portions shown inside a group) are shifted right by this much and made narrower
// by the same amount.
constexpr int kRientro = 22; // of a compact card
// Side of the square icon buttons and height of every action button; the action row adds 8 px
// above and below it.
constexpr int kBottone = 44;
constexpr int kBadgeH = 24;

// How a control is drawn: a non-empty testo makes an outlined button with icon and label, an empty
// one an icon-only round button; tooltip is what helpEvent shows.
struct Bottone {
    QString testo;
    QString icona;
    QString tooltip;
};

// Foto gets no icon because its thumbnail is painted in its place; the trailing return covers
// values outside the listed cases.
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
        return {{}, {}, QStringLiteral("Foto")};
    }
    return {};
}

// Text wrapped to at most `lines` lines, the last one cut with an ellipsis.
QStringList righe(const QFontMetrics &fm, const QString &text, int width, int lines)
{
    QStringList out;
    QString rest = text.simplified();
    // Each pass fills one line; the last allowed line, or a rest that already fits, takes
    // everything left and is elided, so at most `lines` lines come back.
    while (!rest.isEmpty() && out.size() < lines) {
        if (out.size() == lines - 1 || fm.horizontalAdvance(rest) <= width) {
            out.append(fm.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // The cut moves back to the last space before the current cut until the prefix fits; for
        // example "Pomodori pelati in scatola" that fits only up to "pelati" is cut at the space
        // before "in". lastIndexOf returns -1 when no space is left, which ends the loop.
        int cut = int(rest.size());
        while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > width)
            cut = int(rest.lastIndexOf(u' ', cut - 1));
        // No space gives a fitting prefix, as with one very long word: the cut falls back to the
        // length that elidedText returns, and is at least one character so the loop always
        // advances.
        if (cut <= 0)
            cut = std::max(1, int(fm.elidedText(rest, Qt::ElideNone, width).size()));
        if (cut <= 0) {
            out.append(fm.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.append(rest.left(cut));
        // The rest starts after the cut with its leading space trimmed, so the next line does not
        // begin with a blank.
        rest = rest.mid(cut).trimmed();
    }
    return out;
}

// Number of lines the text will take when drawn by righe with the same width and limit; text that
// fits is counted as one line without wrapping it.
int contaRighe(const QFontMetrics &fm, const QString &text, int width, int lines)
{
    if (fm.horizontalAdvance(text) <= width)
        return 1;
    return int(righe(fm, text, width, lines).size());
}

// A pill with a 12% fill and a 45% outline in the status colour, a dot 12 px from its left edge
// and the text from 20 px in; its width comes from larghezzaBadge.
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
    p->drawEllipse(QPointF(r.left() + 12, r.center().y() + 0.5), 3.5, 3.5);
    p->setPen(colore);
    p->setFont(font);
    p->drawText(r.adjusted(20, 0, -9, 0), Qt::AlignVCenter | Qt::AlignLeft, testo);
}

int larghezzaBadge(const QFontMetrics &fm, const QString &testo)
{
    // The 30 px are the 20 before the text, the 9 after it and one more, matching the text
    // rectangle in paintBadge.
    return fm.horizontalAdvance(testo) + 30;
}

// Icon and text on one line; the rect used.
int paintIconaTesto(QPainter *p, int x, const QRect &riga, const QString &icona, const QString &testo, const QColor &colore)
{
    // The icon is a square two pixels shorter than the row, and the text is clipped to the room
    // left before the row's right edge and elided.
    const int lato = riga.height() - 2;
    paintMaterialIcon(*p, QRectF(x, riga.top() + 1, lato, lato), icona, colore);
    x += lato + 5;
    p->setPen(colore);
    const QFontMetrics fm(p->font());
    const int w = std::min(fm.horizontalAdvance(testo), std::max(0, riga.right() - x));
    p->drawText(QRect(x, riga.top(), w + 1, riga.height()), Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(testo, Qt::ElideRight, w + 1));
    return x + w;
}

// Returns the expiry text and fills the second item: warehouse cards show the arrival day from
// createdAt in local time, others the production date if set; when neither applies the outputs are
// left as the caller passed them.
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


} // namespace

ItemCardDelegate::ItemCardDelegate(QListView *view, ItemCardModel *model, ImmaginiSchede *immagini, Clock &clock)
    : QStyledItemDelegate(view), m_view(view), m_model(model), m_immagini(immagini), m_clock(clock)
{
    // Key and focus events arrive on the view, mouse moves and leaves on its viewport, so both are
    // filtered.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // A click on a card half out of sight must not scroll it before the button is released:
    // the view follows the current card only when the keyboard moved it.
    view->setAutoScroll(false);
    // Scrolling to the current card happens only when no mouse button is down, so only keyboard
    // moves bring a card into sight.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_view && current.isValid() && QGuiApplication::mouseButtons() == Qt::NoButton)
            m_view->scrollTo(current);
    });
    // Keyboard focus goes to the first enabled control of the current product card, skipping the
    // photo; it stays empty on group and label rows.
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
    // After a reset the stored row numbers may point at other items, so hover and press state are
    // dropped before focus is chosen again.
    connect(model, &QAbstractItemModel::modelReset, this, [this, resetFocus] {
        m_hoverRow = -1;
        m_hover.reset();
        m_pressRow = -1;
        m_press.reset();
        resetFocus();
    });
    // Thumbnails arrive later than the first paint; a change repaints the viewport so they appear.
    if (immagini) {
        connect(immagini, &ImmaginiSchede::cambiata, this, [this] {
            if (m_view)
                m_view->viewport()->update();
        });
    }
}

// After this the delegate no longer sees input, and methods that check m_view either return early
// or fall back to defaults such as a width of 400 and the default font.
void ItemCardDelegate::detach()
{
    if (!m_view)
        return;
    m_view->removeEventFilter(this);
    m_view->viewport()->removeEventFilter(this);
    m_view = nullptr;
}

QDate ItemCardDelegate::oggi() const
{
    return m_clock.now().date();
}

// Only print and the three writing actions can be disabled; each is checked through its callback,
// and an unset callback leaves the action enabled.
bool ItemCardDelegate::abilitata(const ItemCard &card, AzioneScheda azione) const
{
    if (azione == AzioneScheda::Stampa && m_inStampa && m_inStampa(card.item.id))
        return false;
    const bool scrive = azione == AzioneScheda::Usa || azione == AzioneScheda::Usato || azione == AzioneScheda::Togli;
    if (scrive && m_inScrittura && m_inScrittura(card.item.id))
        return false;
    return true;
}

int ItemCardDelegate::larghezza() const
{
    // Cards are as wide as the viewport; 400 is used only when there is no view.
    return m_view ? m_view->viewport()->width() : 400;
}

ItemCardDelegate::Layout ItemCardDelegate::layoutScheda(const ItemCard &card, const QRect &rect) const
{
    // Every rectangle is in the coordinates of `rect`; the card's height is set only at the end,
    // once the last row is placed.
    Layout l;
    const ExpiryItem &item = card.item;
    const QFont base = m_view ? m_view->font() : QFont();
    const QFontMetrics nome(fontOf(base, card.compatta ? 13 : 14, QFont::Bold));
    const QFontMetrics piccolo(fontOf(base, 12));
    const QFontMetrics badge(fontOf(base, 12, QFont::DemiBold));
    const QFontMetrics bottoni(fontOf(base, 13.5, QFont::DemiBold));
    const int indent = card.compatta ? kRientro : 0;
    // The card is never narrower than 160 px, even when the view is.
    l.card = QRect(rect.left() + indent, rect.top(), std::max(160, rect.width() - indent), 0);
    const int left = l.card.left() + kBar + kPad;
    const int right = l.card.right() - kPad;
    const int top = l.card.top() + kPad;

    int x = left;
    // A photo takes a square at the top left (40 px, 32 on compact cards) and pushes the text
    // column 10 px past it.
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
    // The open button is a 36 px square reaching 6 px above the padding; when present the badge
    // moves to its left.
    if (card.onApri) {
        const QRect apri(right - 36 + 1, top - 6, 36, 36);
        l.controlli.append({AzioneScheda::Apri, apri});
        destra = apri.left() - 4;
    }
    const StatoScheda stato = statoScheda(item, oggi());
    const int bw = larghezzaBadge(badge, stato.testo);
    l.badge = QRect(destra - bw + 1, top, bw, kBadgeH);
    // Width of the text column between the photo and the badge, at least 40. Example: a full card
    // in a 400 px view without photo or open button has left 17 and right 387; a badge text 50 px
    // wide gives a badge 80 wide at x 308 and a column of 308 - 8 - 17 = 283.
    const int colonna = std::max(40, l.badge.left() - 8 - x);

    int y = top;
    const int nomeH = card.compatta ? 20 : 22;
    int nomeW = std::min(colonna, nome.horizontalAdvance(item.productName) + 2);
    // The fraction chip shares the name's line: the name is shortened, though not below 30 px, so
    // the chip fits 6 px after it inside the column.
    if (card.frazioni > 0) {
        l.chipTesto = testoFrazioni(card.frazioni, item.porzioniAttive);
        const int cw = std::min(colonna, badge.horizontalAdvance(l.chipTesto) + nomeH + 16);
        nomeW = std::min(nomeW, std::max(30, colonna - cw - 6));
        l.chip = QRect(x + nomeW + 6, y + 1, std::min(cw, colonna - nomeW - 6), nomeH - 2);
    }
    l.nome = QRect(x, y, nomeW, nomeH);
    y += nomeH + 2;
    // The portion and quantity rows are optional; altezzaScheda decides them from the item's
    // fields directly, so both tests must agree or the assertion at the end fails.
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
    // The header block ends below the lowest of the text rows, the photo and the badge, then 4 px
    // more.
    y = std::max({y, l.foto.isEmpty() ? y : l.foto.bottom() + 1, l.badge.bottom() + 1}) + 4;

    QString icona2;
    QString testo2;
    // Only the row's rectangle is needed here; the texts are filled again when painting.
    secondaRiga(card, &icona2, &testo2);
    l.scadenza = QRect(left, y, right - left + 1, 18);
    y += 20;

    // Wrapped text is measured 22 px narrower than the card's inner width, leaving room for the
    // icon in front of it.
    const int larga = right - left + 1 - 22;
    const QFontMetrics corsivo(fontOf(base, 12, QFont::Normal, true));
    const QString note = pulito(item.notes);
    if (!note.isEmpty()) {
        // At most three lines of 17 px each, the same count that paintBlocco draws.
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
    // Text buttons run left to right, each as wide as its label plus 14 padding, 18 icon, 6 gap
    // and 16 more, with 8 px between buttons; print and the menu are placed separately.
    for (AzioneScheda a : azioniScheda(card)) {
        if (a == AzioneScheda::Foto || a == AzioneScheda::Apri)
            continue;
        if (a == AzioneScheda::Stampa || a == AzioneScheda::Altro)
            continue;
        const Bottone b = bottone(a);
        const int w = bottoni.horizontalAdvance(b.testo) + 14 + 18 + 6 + 16;
        l.controlli.append({a, QRect(bx, y, w, kBottone)});
        bx += w + 8;
    }
    const QList<AzioneScheda> tutte = azioniScheda(card);
    // Placed from the right edge leftward, each prepended, so print ends up left of the menu.
    // Example: with right + 1 = 388 the menu starts at 344 and print at 296.
    for (AzioneScheda a : {AzioneScheda::Altro, AzioneScheda::Stampa}) {
        if (!tutte.contains(a))
            continue;
        dx -= kBottone;
        destri.prepend({a, QRect(dx, y, kBottone, kBottone)});
        dx -= 4;
    }
    // Order of the list: the open button, the text buttons, print and the menu, with the photo put
    // in front; hit tests keep the last rectangle that contains the point.
    l.controlli.append(destri);
    if (!l.foto.isEmpty())
        l.controlli.prepend({AzioneScheda::Foto, l.foto});
    y += kBottone + 8;
    l.card.setBottom(y - 1);
    // The row height includes the space below the card: 6 px for a compact card, kGap otherwise.
    l.height = y - rect.top() + (card.compatta ? 6 : kGap);
    Q_ASSERT(l.height == altezzaScheda(card, rect.width()));
    return l;
}

// The two metrics used by altezzaScheda are built once and rebuilt only when the view's font
// changes.
const ItemCardDelegate::Metriche &ItemCardDelegate::metriche() const
{
    const QFont base = m_view ? m_view->font() : QFont();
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
    // Same card width and inner width as layoutScheda: full width minus the stripe and both
    // paddings.
    const int cardWidth = std::max(160, width - (card.compatta ? kRientro : 0));
    const int inner = cardWidth - 1 - kBar - 2 * kPad + 1;
    // Heights are counted from the row's top: padding, name line and 2 px.
    int y = kPad + (card.compatta ? 20 : 22) + 2;
    if (item.isFraction && !pulito(item.parentProductName).isEmpty())
        y += 18;
    y += 18;
    if (attivo(item) && item.lotResiduo)
        y += 20;
    const int foto = pulito(item.photoUrl).isEmpty() ? 0 : kPad + (card.compatta ? 32 : 40);
    // Example: a full card without photo, fraction, quantity, notes or ingredients gives 12 + 22 +
    // 2 + 18 = 54, above the badge's 36, then 54 + 4 + 20 = 78, plus 8 + 44 + 8 for the action row
    // and 10 of gap, 148 in all.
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
    // Fixed height: paintGruppo draws a 68 px card and the gap lies under it.
    return 68 + kGap;
}

int ItemCardDelegate::altezzaEtichetta() const
{
    // Fixed height: paintEtichetta draws a 74 px card when no widget covers the row.
    return 74 + kGap;
}

QSize ItemCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Rows the model does not return get an empty size.
    const RigaScheda *r = m_model->riga(index.row());
    if (!r)
        return {};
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
    // The current row is marked only when mostraFuoco allows it for the view.
    const bool corrente = m_view && mostraFuoco(m_view) && m_view->currentIndex() == index;
    // Each row's pen, font and clip changes are undone by the restore below, so they do not reach
    // the next row.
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
        // A label row covered by a widget is left to that widget.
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
    // The layout is recomputed on every paint, from the same function that hit tests use.
    const Layout l = layoutScheda(card, rect);
    const StatoScheda stato = statoScheda(item, oggi());
    const QColor colore = coloreStato(stato.colore, c);

    // A raised card, or a flat outlined one on cream for a portion inside a group.
    QPainterPath path;
    path.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // A compact card is flat with an outline; a full card gets a shadow 1.5 px below it and an
    // accent outline when current.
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
    // The stripe is clipped to the rounded card so it follows the corners.
    p->save();
    p->setClipPath(path);
    p->fillRect(QRect(l.card.left(), l.card.top(), kBar, l.card.height()), colore);
    p->restore();

    if (!l.foto.isEmpty()) {
        // The thumbnail is asked for at the photo's size and the device pixel ratio; until it is
        // there a placeholder is drawn, with the broken-image icon only when there is no image
        // cache or the cache reports the image as broken.
        const QString indirizzo = PhotoIconButton::fullUrl(pulito(item.photoUrl), m_base);
        const qreal dpr = m_view ? m_view->devicePixelRatioF() : 1.0;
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

    // The name is elided to the width layoutScheda gave it, which may be shortened by the fraction
    // chip.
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
    // Optional rows are drawn only when both the text and its rectangle exist.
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
    // The second item starts 16 px after the end of the expiry text.
    int x = paintIconaTesto(p, l.scadenza.left(), l.scadenza, QStringLiteral("event"), scadenza, testoColore);
    if (!testo2.isEmpty())
        paintIconaTesto(p, x + 16, l.scadenza, icona2, testo2, c.muted);

    // Notes and ingredients are wrapped by righe with the same width and three-line limit used to
    // measure them, so the drawn lines fill exactly the measured height.
    const auto paintBlocco = [&](const QRect &r, const QString &icona, const QString &testo, const QFont &font) {
        if (r.isEmpty())
            return;
        p->setFont(font);
        const QFontMetrics fm(font);
        paintMaterialIcon(*p, QRectF(r.left(), r.top() + 1, 15, 15), icona, c.muted);
        p->setPen(c.muted);
        const QStringList ls = righe(fm, testo, r.width() - 22, 3);
        for (int i = 0; i < ls.size(); ++i)
            p->drawText(QRect(r.left() + 22, r.top() + i * 17, r.width() - 22, 17), Qt::AlignVCenter | Qt::AlignLeft, ls.at(i));
    };
    paintBlocco(l.note, QStringLiteral("sticky_note_2"), pulito(item.notes), fontOf(base, 12, QFont::Normal, true));
    paintBlocco(l.ingredienti, QStringLiteral("list"), pulito(item.ingredientsText), piccolo);

    const QFont bottoni = fontOf(base, 13.5, QFont::DemiBold);
    for (const auto &[a, r] : l.controlli) {
        // The photo control has no button of its own: it gets only a focus ring around the
        // thumbnail already drawn.
        if (a == AzioneScheda::Foto) {
            if (corrente && m_focus == a) {
                p->setPen(QPen(c.focus, 2));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(QRectF(r).adjusted(-2, -2, 2, 2), 9, 9);
            }
            continue;
        }
        const bool enabled = abilitata(card, a);
        // Remove is drawn in the danger colour, use and used in the success colour, the rest
        // muted; a disabled control is muted at 45% whatever its kind.
        QColor tinta = a == AzioneScheda::Togli ? c.danger
                       : (a == AzioneScheda::Usa || a == AzioneScheda::Usato) ? c.success
                                                                             : c.muted;
        if (a == AzioneScheda::Usa || a == AzioneScheda::Usato)
            tinta = c.success;
        if (!enabled) {
            tinta = c.muted;
            tinta.setAlphaF(0.45f);
        }
        const bool hover = enabled && m_hoverRow == row && m_hover == a;
        const bool focus = corrente && m_focus == a;
        const Bottone b = bottone(a);
        const bool conTesto = !b.testo.isEmpty();
        // Text buttons always have an outline; icon-only ones get a round background only when
        // hovered or focused, and the fill is transparent unless hovered.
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
            // A disabled text button's label takes the faded tint; the remove button's label
            // always uses its tint.
            p->setPen(a == AzioneScheda::Togli ? tinta : (enabled ? c.text : tinta));
            p->drawText(r.adjusted(14 + 18 + 6, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, b.testo);
        } else {
            const QString icona = a == AzioneScheda::Apri ? QStringLiteral("expand_more") : b.icona;
            paintMaterialIcon(*p, QRectF(r.center().x() - 11 + 1, r.center().y() - 11 + 1, 22, 22), icona,
                              enabled ? (a == AzioneScheda::Stampa ? c.accent : c.muted) : tinta);
        }
    }
}

// A group header has no status stripe: its icon and badge are red when the group is expired,
// accent-coloured otherwise, and the chevron shows whether it is open.
void ItemCardDelegate::paintGruppo(QPainter *p, const RigaScheda &riga, const QRect &rect, bool corrente) const
{
    const ThemeColors &c = themeColors(isDarkContext(m_view));
    const QFont base = m_view ? m_view->font() : QFont();
    const GruppoPorzioni &g = riga.gruppo;
    const bool scaduto = g.scaduto(oggi());
    const QColor colore = scaduto ? c.danger : c.accent;
    // The card is the fixed group height without the gap.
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

// A quick-label row: the stripe and badge colour come from the label's state, then its type stamp
// with icon, its name, and the start time and expiry day on the last line.
void ItemCardDelegate::paintEtichetta(QPainter *p, const QuickLabel &label, const QRect &rect, bool corrente) const
{
    const ThemeColors &c = themeColors(isDarkContext(m_view));
    const QFont base = m_view ? m_view->font() : QFont();
    const QDate oggi = m_clock.now().date();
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

// Only product rows have controls; they come from the same layout used for painting.
QList<QPair<AzioneScheda, QRect>> ItemCardDelegate::controlliDi(int row, const QRect &rect) const
{
    const RigaScheda *r = m_model->riga(row);
    if (!r || r->tipo != RigaScheda::Tipo::Prodotto)
        return {};
    return layoutScheda(r->card, rect).controlli;
}

// The control's rectangle in viewport coordinates, or an empty one when there is no view or the
// card has no such control.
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
    // The card is copied so it does not depend on r staying valid while the callback or the
    // connected slots run.
    const ItemCard card = r->card;
    // The open control runs the card's own callback and emits nothing.
    if (azione == AzioneScheda::Apri) {
        if (card.onApri)
            card.onApri();
        return;
    }
    // The area is the control's rectangle in viewport coordinates, empty if the card has no such
    // control.
    emit this->azione(card, azione, area);
}

bool ItemCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const RigaScheda *r = m_model->riga(index.row());
    if (!r)
        return false;
    const auto type = event->type();
    // Only left-button presses and releases are handled; everything else goes to the view.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint pos = mouse->position().toPoint();
    if (r->tipo == RigaScheda::Tipo::Gruppo) {
        // A group toggles open or closed on release anywhere on its card, not in the gap below it.
        if (type == QEvent::MouseButtonRelease && option.rect.adjusted(0, 0, 0, -kGap).contains(pos)) {
            m_model->apriChiudi(index.row());
            return true;
        }
        return false;
    }
    std::optional<AzioneScheda> under;
    // The last control in the layout's list that contains the point wins.
    for (const auto &[a, rr] : controlliDi(index.row(), option.rect)) {
        if (rr.contains(pos))
            under = a;
    }
    // A press only records the row and control and returns false, so the view still selects the
    // row.
    if (type == QEvent::MouseButtonPress) {
        m_pressRow = index.row();
        m_press = under;
        return false;
    }
    // A release acts only when it lands on the same enabled control of the same row as the press;
    // pressing on use and releasing on remove does nothing. The press state is cleared either way.
    const bool same = m_pressRow == index.row() && m_press && m_press == under;
    const std::optional<AzioneScheda> pressed = m_press;
    m_pressRow = -1;
    m_press.reset();
    if (same && abilitata(r->card, *pressed)) {
        // A clicked control also becomes the keyboard focus, so the arrow keys continue from it.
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
            // A disabled print control says that printing is running; text buttons have no
            // tooltip, so nothing is shown over them.
            const QString tip = a == AzioneScheda::Stampa && !abilitata(r->card, a) ? QStringLiteral("Stampa in corso") : bottone(a).tooltip;
            if (rr.contains(event->pos()) && !tip.isEmpty()) {
                QToolTip::showText(event->globalPos(), tip, view, rr);
                return true;
            }
        }
    }
    // With no tooltip to show, any open one is hidden and the event is still consumed.
    QToolTip::hideText();
    return true;
}

void ItemCardDelegate::muoviFocus(int step)
{
    if (!m_view)
        return;
    const RigaScheda *r = m_model->riga(m_view->currentIndex().row());
    if (!r || r->tipo != RigaScheda::Tipo::Prodotto)
        return;
    // Focus moves among the enabled controls in the order azioniScheda gives, photo and open
    // included.
    QList<AzioneScheda> enabled;
    for (AzioneScheda a : azioniScheda(r->card)) {
        if (abilitata(r->card, a))
            enabled.append(a);
    }
    if (enabled.isEmpty())
        return;
    qsizetype at = m_focus ? enabled.indexOf(*m_focus) : -1;
    // The move stops at either end without wrapping; a focus that is missing or now disabled
    // restarts at the first control. Example: enabled photo, use, remove, print with focus on
    // remove: right goes to print, and right again stays there.
    at = at < 0 ? 0 : std::clamp<qsizetype>(at + step, 0, enabled.size() - 1);
    m_focus = enabled.at(at);
    m_view->viewport()->update();
}

bool ItemCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_view)
        return false;
    // Leaving the viewport clears the hover, so no button stays highlighted.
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
        // Group headers show a pointing hand anywhere; product cards only over an enabled control.
        if (r && r->tipo == RigaScheda::Tipo::Gruppo) {
            mano = true;
        } else if (r) {
            for (const auto &[a, rr] : controlliDi(index.row(), m_view->visualRect(index))) {
                if (rr.contains(pos))
                    under = a;
            }
            mano = under && abilitata(r->card, *under);
        }
        // Cursor and repaint change only when the hovered row or control changes, not on every
        // move.
        if (m_hoverRow != index.row() || m_hover != under) {
            m_hoverRow = index.row();
            m_hover = under;
            m_view->viewport()->setCursor(mano ? Qt::PointingHandCursor : Qt::ArrowCursor);
            m_view->viewport()->update();
        }
    }
    // Left and right move the focus among a card's controls and are consumed; other keys fall
    // through to the view's own navigation.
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
        // These keys are consumed even when nothing is pressed, so the view does not also act on
        // them.
        case Qt::Key_Space: {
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
        if (event->type() == QEvent::FocusIn && reason != Qt::MouseFocusReason && !m_view->currentIndex().isValid() && m_model->rowCount() > 0) {
            // The row at the viewport's top left is the first card in sight; with none there the
            // first row is used.
            const QModelIndex first = m_view->indexAt(QPoint(4, 4));
            m_view->setCurrentIndex(first.isValid() ? first : m_model->index(0, 0));
        }
        // The focus ring depends on whether the view has focus, so the viewport is repainted on
        // both gain and loss.
        m_view->viewport()->update();
    }
    // Not the base's filter: it would take the view for an editor and close it on focus loss.
    return false;
}

} // namespace haccp
