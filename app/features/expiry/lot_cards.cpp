/*
 * Shows the lots of a product as a tree of cards in a QListView. alberoLotti flattens the lots
 * into rows, with roots followed by their fractions depth-first and then lots whose parent is not
 * listed; LotTreeModel holds those rows; LotCardDelegate draws each row. One layout function
 * computes every card's geometry, and sizing, painting, clicks, hover and tooltips all use it, so
 * what is clicked is what is drawn. The delegate filters the view's keys and focus and the
 * viewport's mouse moves to keep a hovered button and a focused button, and emits azione(row,
 * action) on a click or Enter. detach must run before the view goes away, since the delegate keeps
 * pointers into it.
 */
#include "features/expiry/lot_cards.h"

#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "features/expiry/pezzature.h"
#include "widgets/app_icons.h"
#include "widgets/stile.h"
#include "widgets/abitudini.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

namespace haccp {

namespace {

// Added below every card as part of its own row height, so it doubles as the spacing between
// cards.
constexpr int kGap = 10;        // between cards
// Indent of a first-level fraction; deeper levels add half of it each.
constexpr int kIndent = 28;     // of a fraction
// Inner padding on the left and right of a card.
constexpr int kPad = 14;
// Width of the accent stripe on the left edge of a fraction card.
constexpr int kBar = 4;
constexpr int kButtonH = 32;
// Used both between buttons in a row and between wrapped rows of buttons.
constexpr int kButtonGap = 8;

struct Bottone {
    QString testo;
    QString icona;
};

// The label and icon name of each lot action; an out-of-range value gives empty strings.
Bottone bottone(AzioneLotto a)
{
    switch (a) {
    case AzioneLotto::Dettagli:
        return {QStringLiteral("Dettagli"), QStringLiteral("info_outline")};
    case AzioneLotto::Qr:
        return {QStringLiteral("QR / Stampa"), QStringLiteral("qr_code")};
    case AzioneLotto::Dividi:
        return {QStringLiteral("Dividi"), QStringLiteral("call_split")};
    case AzioneLotto::Consumato:
        return {QStringLiteral("Consumato"), QStringLiteral("check_circle")};
    case AzioneLotto::Rimuovi:
        return {QStringLiteral("Rimuovi"), QStringLiteral("delete")};
    }
    return {};
}

// The lot code is drawn in the system fixed-width font at 13 px.
QFont monoFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    return f;
}

// A missing note and a blank one are treated alike; layout and painting both call this, so they
// agree on whether a note line exists.
QString noteDi(const Lot &lot)
{
    return lot.notes.value_or(QString()).trimmed();
}

} // namespace

// A lot with no status, or an empty one, counts as active; any status but "active" does not.
bool lottoAttivo(const Lot &lot)
{
    return !lot.itemStatus || lot.itemStatus->isEmpty() || *lot.itemStatus == QLatin1String("active");
}

// Children are grouped by parent id as pointers into `lots`, which must outlive the call. Roots
// come in input order, each followed depth-first by its fractions in input order. Example: R, A
// and B under R, C under A give rows R (2 fractions), A "Frazione 1 di 2" at level 1 with 1
// fraction, C "Frazione 1 di 1" at level 2, B "Frazione 2 di 2" at level 1.
QList<VoceLotto> alberoLotti(const QList<Lot> &lots)
{
    QList<VoceLotto> out;
    QSet<qint64> ids;
    QHash<qint64, QList<const Lot *>> children;
    for (const Lot &l : lots) {
        ids.insert(l.id);
        if (l.parentLotId)
            children[*l.parentLotId].append(&l);
    }
    // Ids already turned into a row; it stops repeats inside a fraction chain and keeps a lot
    // already drawn under an orphan from coming back as another orphan.
    QSet<qint64> shown;
    // A fraction's own fractions hang under it: drawn at the top they read as whole lots.
    const auto fractionsOf = [&](const auto &self, const Lot &parent, int livello) -> void {
        const QList<const Lot *> fractions = children.value(parent.id);
        for (qsizetype i = 0; i < fractions.size(); ++i) {
            const Lot &lot = *fractions.at(i);
            if (shown.contains(lot.id))
                continue; // a loop in the data: each lot is drawn once
            shown.insert(lot.id);
            VoceLotto f;
            f.lot = lot;
            f.frazione = true;
            // Position and total count every sibling, including one skipped as already shown.
            f.posizione = int(i + 1);
            f.totale = int(fractions.size());
            f.livello = livello;
            f.frazioniProprie = int(children.value(lot.id).size());
            out.append(f);
            self(self, lot, livello + 1);
        }
    };
    for (const Lot &l : lots) {
        if (l.parentLotId)
            continue;
        shown.insert(l.id);
        const QList<const Lot *> fractions = children.value(l.id);
        VoceLotto root;
        root.lot = l;
        root.frazioniProprie = int(fractions.size());
        // Only roots get the Dividi button; fractions and orphans keep puoDividere false.
        root.puoDividere = true;
        root.haFigli = !fractions.isEmpty();
        out.append(root);
        fractionsOf(fractionsOf, l, 1);
    }
    // A lot whose parent is not in the list becomes a top-level row with no fraction flag, titled
    // as a whole lot, and its own fractions follow it.
    for (const Lot &l : lots) {
        if (l.parentLotId && !ids.contains(*l.parentLotId) && !shown.contains(l.id)) {
            shown.insert(l.id);
            VoceLotto orphan;
            orphan.lot = l;
            out.append(orphan);
            fractionsOf(fractionsOf, l, 1);
        }
    }
    return out;
}

// A fraction with no position reads just "Frazione"; a root with 3 fractions reads "Lotto intero ·
// diviso in 3 frazioni", with 1 the singular "frazione".
QString titoloLotto(const VoceLotto &voce)
{
    if (voce.frazione) {
        if (voce.posizione <= 0 || voce.totale <= 0)
            return QStringLiteral("Frazione");
        return QStringLiteral("Frazione %1 di %2").arg(voce.posizione).arg(voce.totale);
    }
    if (voce.frazioniProprie <= 0)
        return QStringLiteral("Lotto intero");
    return QStringLiteral("Lotto intero · diviso in %1 %2")
        .arg(voce.frazioniProprie)
        .arg(voce.frazioniProprie == 1 ? QStringLiteral("frazione") : QStringLiteral("frazioni"));
}

// No total means no line. With total 10 and residue 4 the line is "4 di 10" plus the unit after
// the total; a missing residue or one within tolerance shows the total alone.
std::optional<QString> quantitaLotto(const Lot &lot)
{
    if (!lot.quantity)
        return std::nullopt;
    if (lot.residuo && std::abs(*lot.residuo - *lot.quantity) > kTolleranzaQuantita)
        return Formato::quantita(*lot.residuo) + QStringLiteral(" di ") + Formato::quantita(*lot.quantity, lot.unit);
    return Formato::quantita(*lot.quantity, lot.unit);
}

std::optional<QString> badgeLotto(const VoceLotto &voce)
{
    // Past this check itemStatus is set and not empty, so the dereference below holds. A consumed
    // lot with fractions is passed to Formato::stato as divided.
    if (lottoAttivo(voce.lot))
        return std::nullopt;
    const bool diviso = *voce.lot.itemStatus == QLatin1String("consumed") && voce.frazioniProprie > 0;
    return Formato::stato(voce.lot.itemStatus, diviso);
}

QList<AzioneLotto> azioniDi(const VoceLotto &voce)
{
    // Dettagli always comes first and is all an inactive lot gets; the order here is both the
    // drawing order and the arrow-key order.
    QList<AzioneLotto> out{AzioneLotto::Dettagli};
    if (!lottoAttivo(voce.lot))
        return out;
    out.append(AzioneLotto::Qr);
    if (voce.puoDividere)
        out.append(AzioneLotto::Dividi);
    out.append(AzioneLotto::Consumato);
    out.append(AzioneLotto::Rimuovi);
    return out;
}

// ---- model ----

void LotTreeModel::setVoci(QList<VoceLotto> voci)
{
    // A full reset makes the view ask for every size again; the delegate's modelReset handler
    // clears its hover and press state.
    beginResetModel();
    m_voci = std::move(voci);
    endResetModel();
}

const VoceLotto *LotTreeModel::voce(int row) const
{
    // Out-of-range rows, such as -1 from an invalid index, give nullptr, and every caller checks
    // it.
    return row >= 0 && row < m_voci.size() ? &m_voci.at(row) : nullptr;
}

int LotTreeModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has children.
    return parent.isValid() ? 0 : int(m_voci.size());
}

QVariant LotTreeModel::data(const QModelIndex &index, int role) const
{
    const VoceLotto *v = voce(index.row());
    if (!v || index.parent().isValid())
        return {};
    if (role == Qt::DisplayRole)
        return titoloLotto(*v);
    // Screen readers get one string: title, badge, quantity, lot code and note, joined by commas,
    // skipping those that are absent.
    if (role == Qt::AccessibleTextRole) {
        QStringList parts{titoloLotto(*v)};
        if (const auto badge = badgeLotto(*v))
            parts.append(*badge);
        if (const auto q = quantitaLotto(v->lot))
            parts.append(*q);
        parts.append(QStringLiteral("Lotto ") + v->lot.lotCode);
        const QString note = noteDi(v->lot);
        if (!note.isEmpty())
            parts.append(note);
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

// ---- delegate ----

LotCardDelegate::LotCardDelegate(QListView *view, LotTreeModel *model) : QStyledItemDelegate(view), m_view(view), m_model(model)
{
    // Keys and focus arrive at the view, mouse moves and leave at its viewport, so both are
    // filtered.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // Focus goes to the first enabled action of the new current row, usually Dettagli; it stays
    // empty with no current row or with every action disabled.
    const auto resetFocus = [this] {
        m_focusAzione.reset();
        if (!m_view)
            return;
        const VoceLotto *v = m_model->voce(m_view->currentIndex().row());
        if (!v)
            return;
        for (AzioneLotto a : azioniDi(*v)) {
            if (abilitata(a)) {
                m_focusAzione = a;
                break;
            }
        }
        m_view->viewport()->update();
    };
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, resetFocus);
    // After a reset row numbers point at other lots, so hover and press are dropped before focus
    // is recomputed.
    connect(model, &QAbstractItemModel::modelReset, this, [this, resetFocus] {
        m_hoverRow = -1;
        m_hover.reset();
        m_pressRow = -1;
        m_press.reset();
        resetFocus();
    });
}

// Takes the action as given, without checking that the current card has it or that it is enabled.
void LotCardDelegate::setBottoneAttivo(AzioneLotto azione)
{
    m_focusAzione = azione;
    if (m_view)
        m_view->viewport()->update();
}

// Actions are kept as ints in a set shared by all rows, so disabling one greys it on every card;
// the repaint shows it at once.
void LotCardDelegate::setAbilitata(AzioneLotto azione, bool enabled)
{
    if (enabled)
        m_disabilitate.remove(int(azione));
    else
        m_disabilitate.insert(int(azione));
    if (m_view)
        m_view->viewport()->update();
}

bool LotCardDelegate::abilitata(AzioneLotto azione) const
{
    return !m_disabilitate.contains(int(azione));
}

// The text is shown only while that action is disabled; see helpEvent.
void LotCardDelegate::setTooltipDisabilitata(AzioneLotto azione, QString text)
{
    m_tooltip.insert(int(azione), std::move(text));
}

// After this every method that needs the view returns early or falls back: width 400, the option's
// widget for theme colours, no hit testing.
void LotCardDelegate::detach()
{
    if (!m_view)
        return;
    m_view->removeEventFilter(this);
    m_view->viewport()->removeEventFilter(this);
    m_view = nullptr;
}

// 400 px is the card width used when no view is attached.
int LotCardDelegate::larghezza() const
{
    return m_view ? m_view->viewport()->width() : 400;
}

// Builds the card from the top of `rect` downward and sets its bottom last, once the wrapped
// buttons are known. sizeHint passes a rect at y 0, painting and hit testing pass the row's visual
// rect, so all see the same geometry.
LotCardDelegate::Layout LotCardDelegate::layoutFor(const VoceLotto &voce, const QRect &rect) const
{
    Layout l;
    const QFont base = m_view ? m_view->font() : QFont();
    const QFontMetrics title(fontOf(base, 14.5, QFont::Bold));
    const QFontMetrics small(fontOf(base, 12.5, QFont::DemiBold));
    const QFontMetrics button(fontOf(base, 13, QFont::DemiBold));
    // Deeper levels step in by half as much, so a long chain keeps its width.
    const int indent = voce.livello <= 0 ? 0 : kIndent + (std::min(voce.livello, 4) - 1) * kIndent / 2;
    // The card keeps at least 120 px of width even when the indent leaves less.
    l.card = QRect(rect.left() + indent, rect.top(), std::max(120, rect.width() - indent), 0);
    // A fraction's content starts past its accent stripe plus 4 px.
    const int left = l.card.left() + kPad + (voce.frazione ? kBar + 4 : 0);
    const int right = l.card.right() - kPad;
    int y = l.card.top() + 12;

    l.icon = QRect(left, y + 2, 20, 20);
    int titleRight = right;
    if (const auto badge = badgeLotto(voce)) {
        // The badge is right-aligned and 30 px wider than its text, room for the dot and padding;
        // the title ends 8 px before it.
        const int w = small.horizontalAdvance(*badge) + 30;
        l.badge = QRect(right - w + 1, y + 1, w, 22);
        titleRight = l.badge.left() - 8;
    }
    l.title = QRect(l.icon.right() + 9, y, std::max(0, titleRight - l.icon.right() - 9), 24);
    y += 24 + 8;

    int x = left;
    if (const auto q = quantitaLotto(voce.lot)) {
        // The quantity pill gets 40 px beyond its text, for the scale icon and padding, but never
        // more than the content width.
        const int w = std::min(right - left + 1, small.horizontalAdvance(*q) + 40);
        l.quantita = QRect(x, y, w, 24);
        x = l.quantita.right() + 11;
    }
    // Less than 40 px left after the quantity pill.
    if (x > right - 40) {
        // No room beside the quantity: the code goes on its own line.
        y += 24 + 4;
        x = left;
    }
    l.codice = QRect(x, y, std::max(0, right - x + 1), 24);
    y += 24;

    if (!noteDi(voce.lot).isEmpty()) {
        y += 4;
        l.note = QRect(left, y, right - left + 1, 18);
        y += 18;
    }

    y += 10;
    x = left;
    for (AzioneLotto a : azioniDi(voce)) {
        const Bottone b = bottone(a);
        // Width is text plus an 18 px icon, a 6 px gap and 24 px of padding.
        const int w = button.horizontalAdvance(b.testo) + 18 + 6 + 24;
        // The first button of a row is always placed, even if wider than the card, so wrapping
        // cannot loop.
        if (x > left && x + w - 1 > right) {
            x = left;
            y += kButtonH + kButtonGap;
        }
        l.bottoni.append({a, QRect(x, y, w, kButtonH)});
        x += w + kButtonGap;
    }
    y += kButtonH + 12;
    l.card.setBottom(y - 1);
    l.bar = QRect(l.card.left(), l.card.top(), kBar + 8, l.card.height());
    // The row height includes kGap, so the gap below a card belongs to its own row.
    l.height = y - rect.top() + kGap;
    return l;
}

QSize LotCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const VoceLotto *v = m_model->voce(index.row());
    if (!v)
        return {};
    // Cards are sized to the viewport width, not the option rect, so they fill the list.
    const int w = larghezza();
    return {w, layoutFor(*v, QRect(0, 0, w, 0)).height};
}

void LotCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const VoceLotto *v = m_model->voce(index.row());
    if (!v)
        return;
    const QWidget *context = m_view ? static_cast<const QWidget *>(m_view) : option.widget;
    const ThemeColors &c = themeColors(isDarkContext(context));
    const Layout l = layoutFor(*v, option.rect);
    const bool attivo = lottoAttivo(v->lot);
    const QFont base = m_view ? m_view->font() : option.font;
    // The focus ring is drawn only on the current row and only when mostraFuoco allows it.
    const bool corrente = m_view && mostraFuoco(m_view) && m_view->currentIndex() == index;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // An inactive lot is drawn at 55% opacity, buttons included.
    if (!attivo)
        painter->setOpacity(0.55);

    QPainterPath card;
    // The half-pixel inset keeps the 1 px border on whole pixels.
    card.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter->fillPath(card, c.surface);
    painter->setPen(QPen(c.border, 1));
    painter->drawPath(card);
    // Clipping to the rounded card lets the square stripe follow the card's corners.
    if (v->frazione) {
        painter->save();
        painter->setClipPath(card);
        painter->fillRect(QRect(l.card.left(), l.card.top(), kBar, l.card.height()), c.accent);
        painter->restore();
    }

    paintMaterialIcon(*painter, QRectF(l.icon), v->frazione ? QStringLiteral("subdirectory_arrow_right") : QStringLiteral("inventory_2"),
                      c.accent);
    painter->setFont(fontOf(base, 14.5, QFont::Bold));
    painter->setPen(c.text);
    const QFontMetrics titleFm(painter->font());
    painter->drawText(l.title, Qt::AlignVCenter | Qt::AlignLeft, titleFm.elidedText(titoloLotto(*v), Qt::ElideRight, l.title.width()));

    if (const auto badge = badgeLotto(*v)) {
        // A consumed lot's badge is accent, any other inactive status danger.
        const QColor color = v->lot.itemStatus == QLatin1String("consumed") ? c.accent : c.danger;
        QColor fill = color;
        fill.setAlphaF(0.12f);
        painter->setPen(QPen(color, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(l.badge).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(QPointF(l.badge.left() + 12, l.badge.center().y() + 0.5), 3.5, 3.5);
        painter->setPen(color);
        painter->setFont(fontOf(base, 12.5, QFont::DemiBold));
        painter->drawText(l.badge.adjusted(20, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, *badge);
    }

    if (const auto q = quantitaLotto(v->lot)) {
        QColor fill = c.accent;
        fill.setAlphaF(0.10f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(l.quantita), 12, 12);
        paintMaterialIcon(*painter, QRectF(l.quantita.left() + 8, l.quantita.top() + 5, 14, 14), QStringLiteral("scale"), c.accent);
        painter->setPen(c.accent);
        painter->setFont(fontOf(base, 12.5, QFont::DemiBold));
        const QRect textRect = l.quantita.adjusted(28, 0, -8, 0);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(painter->font()).elidedText(*q, Qt::ElideRight, textRect.width()));
    }
    const QFont mono = monoFont();
    painter->setFont(mono);
    painter->setPen(c.text);
    painter->drawText(l.codice, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(mono).elidedText(v->lot.lotCode, Qt::ElideRight, l.codice.width()));

    if (!l.note.isEmpty()) {
        painter->setFont(fontOf(base, 12, QFont::Normal, true));
        painter->setPen(c.muted);
        painter->drawText(l.note, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(painter->font()).elidedText(noteDi(v->lot), Qt::ElideRight, l.note.width()));
    }

    painter->setFont(fontOf(base, 13, QFont::DemiBold));
    for (const auto &[a, r] : l.bottoni) {
        const bool enabled = abilitata(a);
        // Rimuovi is danger, Consumato success, Dettagli plain text, the rest accent; a disabled
        // button turns muted regardless.
        QColor color = a == AzioneLotto::Rimuovi ? c.danger : a == AzioneLotto::Consumato ? c.success : c.accent;
        if (a == AzioneLotto::Dettagli)
            color = c.text;
        if (!enabled)
            color = c.muted;
        // Hover fill shows only on an enabled button of the hovered row.
        const bool hover = enabled && m_hoverRow == index.row() && m_hover == a;
        const bool focus = corrente && m_focusAzione == a;
        QColor border = color;
        border.setAlphaF(enabled ? 0.45f : 0.25f);
        QColor fill = color;
        fill.setAlphaF(hover ? 0.14f : 0.0f);
        painter->setBrush(fill);
        painter->setPen(focus ? QPen(c.accent, 2) : QPen(border, 1));
        painter->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 10, 10);
        const Bottone b = bottone(a);
        paintMaterialIcon(*painter, QRectF(r.left() + 12, r.top() + 7, 18, 18), b.icona, color);
        painter->setPen(color);
        painter->drawText(r.adjusted(12 + 18 + 6, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, b.testo);
    }
    painter->restore();
}

// Returns the button's rect in viewport coordinates, from the row's visual rect; empty when
// detached, the row is missing or its card lacks that action.
QRect LotCardDelegate::rettangoloBottone(int row, AzioneLotto azione) const
{
    if (!m_view)
        return {};
    const QModelIndex index = m_model->index(row, 0);
    const VoceLotto *v = m_model->voce(row);
    if (!v)
        return {};
    const Layout l = layoutFor(*v, m_view->visualRect(index));
    for (const auto &[a, r] : l.bottoni) {
        if (a == azione)
            return r;
    }
    return {};
}

// A press anywhere on the card records the button under the pointer, or Dettagli for the card
// body; a press in the indent or gap records nothing. The release emits only when the row, the
// action and the card all match the press: pressing Dividi and releasing on Consumato emits
// nothing. Press returns false so the view still makes the row current.
bool LotCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const VoceLotto *v = m_model->voce(index.row());
    if (!v)
        return false;
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    const Layout l = layoutFor(*v, option.rect);
    std::optional<AzioneLotto> under;
    for (const auto &[a, r] : l.bottoni) {
        if (r.contains(pos))
            under = a;
    }
    // Hover is tracked in eventFilter, since the view does not deliver moves here.
    if (type == QEvent::MouseMove)
        return false;
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonPress) {
        m_pressRow = index.row();
        m_press = l.card.contains(pos) ? std::optional<AzioneLotto>(under.value_or(AzioneLotto::Dettagli)) : std::nullopt;
        return false;
    }
    const bool same = m_pressRow == index.row() && m_press && l.card.contains(pos) && m_press == under.value_or(AzioneLotto::Dettagli);
    const std::optional<AzioneLotto> pressed = m_press;
    m_pressRow = -1;
    m_press.reset();
    // The clicked action becomes the focused one, so the keyboard continues from there; a disabled
    // action emits nothing and the release goes on to the view.
    if (same && abilitata(*pressed)) {
        m_focusAzione = *pressed;
        emit azione(index.row(), *pressed);
        return true;
    }
    return false;
}

// A tooltip shows only over a disabled button that has text; anywhere else the tooltip is hidden
// and the event is still taken, so the base never shows the display text as a tooltip.
bool LotCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const VoceLotto *v = m_model->voce(index.row());
    if (!v || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Layout l = layoutFor(*v, option.rect);
    for (const auto &[a, r] : l.bottoni) {
        if (r.contains(event->pos()) && !abilitata(a) && m_tooltip.contains(int(a))) {
            QToolTip::showText(event->globalPos(), m_tooltip.value(int(a)), view, r);
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

// Moves among the enabled actions of the current row and stops at the ends without wrapping. With
// Dettagli, Qr and Consumato enabled and Qr focused, +1 gives Consumato and a second +1 stays
// there. If the focus is unset or no longer enabled, either step goes to the first.
void LotCardDelegate::muoviFocus(int step)
{
    if (!m_view)
        return;
    const VoceLotto *v = m_model->voce(m_view->currentIndex().row());
    if (!v)
        return;
    QList<AzioneLotto> enabled;
    for (AzioneLotto a : azioniDi(*v)) {
        if (abilitata(a))
            enabled.append(a);
    }
    if (enabled.isEmpty())
        return;
    qsizetype at = m_focusAzione ? enabled.indexOf(*m_focusAzione) : -1;
    at = at < 0 ? 0 : std::clamp<qsizetype>(at + step, 0, enabled.size() - 1);
    m_focusAzione = enabled.at(at);
    m_view->viewport()->update();
}

bool LotCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Leave) {
        m_hoverRow = -1;
        m_hover.reset();
        m_view->viewport()->update();
    }
    // The view hands mouse moves to no delegate: the hovered button is found here.
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_view->indexAt(pos);
        std::optional<AzioneLotto> under;
        if (const VoceLotto *v = m_model->voce(index.row())) {
            for (const auto &[a, r] : layoutFor(*v, m_view->visualRect(index)).bottoni) {
                if (r.contains(pos))
                    under = a;
            }
        }
        // Repaints only when the hovered row or button changes, not on every move; the hand cursor
        // marks only enabled buttons.
        if (m_hoverRow != index.row() || m_hover != under) {
            m_hoverRow = index.row();
            m_hover = under;
            m_view->viewport()->setCursor(under && abilitata(*under) ? Qt::PointingHandCursor : Qt::ArrowCursor);
            m_view->viewport()->update();
        }
    }
    // Left, Right, Return, Enter and Space are always taken, even with no current row, so the view
    // does not act on them.
    if (m_view && watched == m_view && event->type() == QEvent::KeyPress) {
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
            const int row = m_view->currentIndex().row();
            if (m_model->voce(row) && m_focusAzione && abilitata(*m_focusAzione))
                emit azione(row, *m_focusAzione);
            return true;
        }
        default:
            break;
        }
    }
    if (m_view && watched == m_view && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Gaining focus with no current row selects the first, so the keyboard has a card to work
        // on; both focus changes repaint for the ring.
        if (event->type() == QEvent::FocusIn && !m_view->currentIndex().isValid() && m_model->rowCount() > 0)
            m_view->setCurrentIndex(m_model->index(0, 0));
        m_view->viewport()->update();
    }
    // Not the base's filter: it would take the view for an editor and close it on focus loss.
    return false;
}

} // namespace haccp
