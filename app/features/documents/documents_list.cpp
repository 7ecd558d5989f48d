/*
 * Backs the document list with a flat model, a delegate that paints each row as a rounded card
 * with a badge, two text lines and trailing action buttons, and a list view that turns keys and a
 * context menu into the same actions. DocumentiModel serves titles, subtitles, icon names and ids
 * through custom roles built by the DocRow helpers. The delegate reads those roles in paint and
 * hit-tests clicks against button rectangles derived from the row rectangle. Hover and press state
 * live in the delegate as persistent indexes, and the view clears hover when the pointer leaves
 * the rows. Clicks, keys and menu entries all end in the view's azione signal, which carries the
 * row index and the chosen AzioneDoc.
 */
#include "features/documents/documents_list.h"

#include "core/theme/app_theme.h"
#include "features/documents/documents_screen.h"
#include "widgets/app_icons.h"
#include "widgets/abitudini.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

namespace haccp {

// ---- model ----

void DocumentiModel::setDocuments(QList<DocumentMeta> documents)
{
    // The reset pair around the swap tells attached views that every row may have changed, so
    // persistent indexes such as the delegate's hover and press rows are invalidated rather than
    // left pointing at shifted rows.
    beginResetModel();
    m_documents = std::move(documents);
    endResetModel();
}

int DocumentiModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant DocumentiModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end answers an empty variant, as do roles not handled
    // below.
    if (!index.isValid() || index.row() >= m_documents.size())
        return {};
    const DocumentMeta &d = m_documents.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return DocRow::displayTitle(d);
    case Qt::ToolTipRole:
        // A tooltip reads a text with tags as markup: the title goes escaped, shown as typed.
        return QString(QStringLiteral("<p style=\"white-space:pre-wrap\">") + DocRow::displayTitle(d).toHtmlEscaped()
                       + QStringLiteral("</p>"));
    // Screen readers get the title and the details line as one phrase, joined by a comma.
    case Qt::AccessibleTextRole:
        return QString(DocRow::displayTitle(d) + QStringLiteral(", ") + DocRow::subtitle(d));
    case SubtitleRole:
        return DocRow::subtitle(d);
    case IconRole:
        return DocRow::iconFor(d.mimeType);
    // The id links a row to the delegate's busy check and to the actions run on it later.
    case IdRole:
        return d.id;
    default:
        return {};
    }
}

// ---- row ----

namespace {

// Side of each round trailing button in pixels; buttonRect places them at this size, kButtonGap
// apart.
constexpr int kButton = 36;
constexpr int kButtonGap = 2;
// Diameter of the circular badge at the card's left.
constexpr int kBadge = 40;

// Material icon name for each trailing button; Apri and Nessuna have no button, so they get an
// empty name.
QString iconOf(AzioneDoc azione)
{
    switch (azione) {
    case AzioneDoc::Rinomina:
        return QStringLiteral("edit");
    case AzioneDoc::Scarica:
        return QStringLiteral("download");
    case AzioneDoc::Elimina:
        return QStringLiteral("delete");
    default:
        return {};
    }
}

// Blends two colours channel by channel: amount 0 gives base, 1 gives over, and 0.6 lies 60% of
// the way; alpha is not carried over, so the result is opaque.
QColor mixed(const QColor &base, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

} // namespace

// Keeps the view it paints for: hover changes repaint its viewport, and paint takes fonts and the
// theme context from it.
DocRowDelegate::DocRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

void DocRowDelegate::setManage(bool manage)
{
    // Setting the same flag again does nothing; a real change drops the hover because the set of
    // buttons, and so their places, changes with it.
    if (manage == m_manage)
        return;
    m_manage = manage;
    clearHover();
    m_view->viewport()->update();
}

bool DocRowDelegate::inCorso(const QModelIndex &index) const
{
    // With no callback set no row is ever busy; the row's id is read through IdRole.
    return m_inCorso && index.isValid() && m_inCorso(index.data(DocumentiModel::IdRole).toLongLong());
}

QList<AzioneDoc> DocRowDelegate::buttons() const
{
    // Managers get three buttons and everyone else only the download one; this order is also their
    // left-to-right order on screen.
    if (m_manage)
        return {AzioneDoc::Rinomina, AzioneDoc::Scarica, AzioneDoc::Elimina};
    return {AzioneDoc::Scarica};
}

QString DocRowDelegate::label(AzioneDoc azione)
{
    switch (azione) {
    case AzioneDoc::Apri:
        return QStringLiteral("Apri");
    case AzioneDoc::Rinomina:
        return QStringLiteral("Rinomina");
    case AzioneDoc::Scarica:
        return QStringLiteral("Scarica");
    case AzioneDoc::Elimina:
        return QStringLiteral("Elimina");
    default:
        return {};
    }
}

// The card is the row inset by kSide on both sides, with kGap left empty below it as spacing; a
// 400×80 row at x 0 gives a card from x 16 to 383, 72 high.
QRect DocRowDelegate::cardRect(const QRect &row)
{
    return row.adjusted(kSide, 0, -kSide, -kGap);
}

QRect DocRowDelegate::buttonRect(const QRect &row, AzioneDoc azione) const
{
    // Buttons are packed against the card's right edge, 10 px in, counted from the right.
    const QList<AzioneDoc> all = buttons();
    const qsizetype at = all.indexOf(azione);
    // An action with no button in the current set, such as Apri or Rinomina without the manage
    // flag, gets an empty rect, which contains no point.
    if (at < 0)
        return {};
    const QRect card = cardRect(row);
    // fromRight counts this button and those right of it: with three buttons Rinomina has 3 and
    // Elimina 1. For the card ending at 383, Elimina starts at 383-10-36 = 337 and Rinomina at
    // 383-10-108-4 = 261, each centred vertically.
    const int fromRight = int(all.size() - at);
    const int left = card.right() - 10 - fromRight * kButton - (fromRight - 1) * kButtonGap;
    return {left, card.center().y() - kButton / 2, kButton, kButton};
}

AzioneDoc DocRowDelegate::hit(const QRect &row, const QPoint &pos) const
{
    // Buttons are tested before the card because they lie inside it; a point in the gap below the
    // card or in the side margins hits nothing.
    for (AzioneDoc azione : buttons()) {
        if (buttonRect(row, azione).contains(pos))
            return azione;
    }
    return cardRect(row).contains(pos) ? AzioneDoc::Apri : AzioneDoc::Nessuna;
}

void DocRowDelegate::clearHover()
{
    // Nothing hovered: skips the repaint.
    if (!m_hoverIndex.isValid() && m_hover == AzioneDoc::Nessuna)
        return;
    m_hoverIndex = QPersistentModelIndex();
    m_hover = AzioneDoc::Nessuna;
    m_view->viewport()->update();
}

QSize DocRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row has the same height, in step with setUniformItemSizes in the view; the width hint
    // is 240 px of card plus both side margins.
    return {2 * kSide + 240, kRowHeight + kGap};
}

void DocRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ThemeColors &c = themeColors(isDarkContext(m_view));
    const QRect card = cardRect(option.rect);
    const bool hovered = m_hoverIndex == index;
    // The focus ring needs both the item's focus state and mostraFuoco's consent for the view.
    const bool focused = (option.state & QStyle::State_HasFocus) && mostraFuoco(m_view);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Inset by half a pixel so the 1 px antialiased border lies on whole pixels instead of
    // blurring across two.
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The card lightens only when the pointer is on the card body itself, not on one of its
    // buttons.
    painter->fillPath(outline, hovered && m_hover == AzioneDoc::Apri ? mixed(c.surface, c.hover, 0.6) : c.surface);
    painter->setPen(focused ? QPen(c.accent, 2) : QPen(c.border, 1));
    painter->drawPath(outline);

    // The badge, tinted with the accent.
    const QRect badge(card.left() + 14, card.center().y() - kBadge / 2, kBadge, kBadge);
    QColor tint = c.accent;
    tint.setAlphaF(0.12f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawEllipse(badge);
    const QPointF middle = QRectF(badge).center();
    paintMaterialIcon(*painter, QRectF(middle.x() - 11, middle.y() - 11, 22, 22), index.data(DocumentiModel::IconRole).toString(), c.accent);

    // The text ends 14 px inside the card, or 8 px left of the leftmost button, whichever is
    // further left.
    int textRight = card.right() - 14;
    const bool busy = inCorso(index);
    for (AzioneDoc azione : buttons()) {
        const QRect b = buttonRect(option.rect, azione);
        textRight = std::min(textRight, b.left() - 8);
        // While a rename or delete of the row runs, its two buttons are off.
        const bool off = busy && azione != AzioneDoc::Scarica;
        // A busy button gets no hover circle; a click on it still emits triggered, and
        // renameDocument and deleteDocument return early for a busy id.
        if (hovered && m_hover == azione && !off) {
            painter->setBrush(c.hover);
            painter->drawEllipse(b);
        }
        const QPointF centre = QRectF(b).center();
        // Delete is drawn in the danger colour and the others muted; alpha 0.38 marks a busy
        // button.
        QColor colour = azione == AzioneDoc::Elimina ? c.danger : c.muted;
        if (off)
            colour.setAlphaF(0.38f);
        paintMaterialIcon(*painter, QRectF(centre.x() - 10, centre.y() - 10, 20, 20), iconOf(azione), colour);
    }

    // Title and details, each one line cut with an ellipsis.
    QFont titleFont = m_view->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    QFont detailFont = m_view->font();
    detailFont.setPixelSize(13);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    // The text starts 13 px right of the badge; the width is clamped at 0 for a very narrow row.
    const int left = badge.right() + 13;
    const int width = std::max(0, textRight - left);
    // Title, a 3 px gap and the details line form one block, centred vertically in the card.
    const int block = titleMetrics.height() + 3 + detailMetrics.height();
    const int top = card.top() + (card.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(c.text);
    painter->drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(detailFont);
    painter->setPen(c.muted);
    painter->drawText(QRect(left, top + titleMetrics.height() + 3, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(index.data(DocumentiModel::SubtitleRole).toString(), Qt::ElideRight, width));
    // Pairs with save so the pen, brush and font set here do not carry over to other rows.
    painter->restore();
}

bool DocRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        // The view has mouse tracking on, so moves arrive with no button held; the viewport
        // repaints only when the row or the part under the pointer changes.
        const AzioneDoc over = hit(option.rect, static_cast<QMouseEvent *>(event)->position().toPoint());
        if (QPersistentModelIndex(index) != m_hoverIndex || over != m_hover) {
            m_hoverIndex = index;
            m_hover = over;
            m_view->viewport()->update();
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left press arms a click; the part pressed is kept so the release can be compared
        // with it.
        m_pressIndex = mouse->button() == Qt::LeftButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        m_press = hit(option.rect, mouse->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonDblClick:
        // The second click of a double click does nothing more than the first.
        m_pressIndex = QPersistentModelIndex();
        // Returning true marks the event as handled for the view.
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const AzioneDoc released = hit(option.rect, mouse->position().toPoint());
        // A click counts only when the left button is released on the same row and the same part
        // it was pressed on: pressing on Scarica and releasing on the card body gives nothing.
        const bool same = mouse->button() == Qt::LeftButton && m_pressIndex.isValid() && m_pressIndex == index && released == m_press;
        // Cleared on every release, so a later release without a press of its own never fires.
        m_pressIndex = QPersistentModelIndex();
        if (same && released != AzioneDoc::Nessuna) {
            emit triggered(index, released);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool DocRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        const AzioneDoc over = hit(option.rect, event->pos());
        if (over != AzioneDoc::Apri && over != AzioneDoc::Nessuna) {
            // Button tooltips show the action's label and vanish once the pointer leaves that
            // button's rect; the card body falls back to the model's ToolTipRole through the base
            // class.
            QToolTip::showText(event->globalPos(), label(over), view->viewport(), buttonRect(option.rect, over));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- view ----

ListaDocumenti::ListaDocumenti(QWidget *parent) : QListView(parent)
{
    // All rows are one size, so the view need not ask the delegate for each row's hint.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No selection: the delegate draws focus rather than selection, and actions go out through
    // azione.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Mouse tracking feeds the delegate's hover through editorEvent's MouseMove.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // One scroll step moves 24 px, as scrolling is per pixel rather than per row.
    verticalScrollBar()->setSingleStep(24);
}

void ListaDocumenti::setRowDelegate(DocRowDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
    // The delegate's clicks are re-emitted as this view's azione, so button clicks, keys and menu
    // entries all reach the same receiver.
    connect(delegate, &DocRowDelegate::triggered, this, &ListaDocumenti::azione);
}

void ListaDocumenti::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    AzioneDoc chosen = AzioneDoc::Nessuna;
    // Enter opens and the platform's Save sequence downloads for anyone; F2 and Delete act only
    // with the manage flag. Any other key, or no current row, goes to QListView for navigation.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        chosen = AzioneDoc::Apri;
    else if (event->matches(QKeySequence::Save))
        chosen = AzioneDoc::Scarica;
    else if (event->key() == Qt::Key_F2 && m_delegate && m_delegate->manage())
        chosen = AzioneDoc::Rinomina;
    else if (event->key() == Qt::Key_Delete && m_delegate && m_delegate->manage())
        chosen = AzioneDoc::Elimina;
    if (chosen != AzioneDoc::Nessuna && current.isValid()) {
        event->accept();
        emit azione(current, chosen);
        return;
    }
    QListView::keyPressEvent(event);
}

void ListaDocumenti::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu raised by the mouse acts on the row under the pointer; one raised from the keyboard
    // acts on the current row and pops up at its centre.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || !m_delegate)
        return;
    // The menu's row becomes current, so keys pressed afterwards act on the same row.
    setCurrentIndex(index);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("documentoMenu"));
    // The menu deletes itself once closed, so each opening builds a fresh one with the current
    // manage flag.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The persistent index lets each action check that the row still exists when it is chosen, as
    // a model reset may come in between.
    const QPersistentModelIndex row(index);
    const auto add = [&](AzioneDoc azione, const QKeySequence &keys) {
        QAction *action = menu->addAction(DocRowDelegate::label(azione));
        action->setShortcut(keys);
        // The keys shown are those keyPressEvent handles for the same actions.
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, [this, row, azione] {
            if (row.isValid())
                emit this->azione(row, azione);
        });
    };
    add(AzioneDoc::Apri, QKeySequence(Qt::Key_Return));
    add(AzioneDoc::Scarica, QKeySequence::Save);
    if (m_delegate->manage()) {
        add(AzioneDoc::Rinomina, QKeySequence(Qt::Key_F2));
        add(AzioneDoc::Elimina, QKeySequence(Qt::Key_Delete));
    }
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                 : viewport()->mapToGlobal(visualRect(index).center());
    menu->popup(at);
}

void ListaDocumenti::mouseMoveEvent(QMouseEvent *event)
{
    // Moving over empty space below the last row reaches no delegate, so hover is cleared here.
    if (m_delegate && !indexAt(event->position().toPoint()).isValid())
        m_delegate->clearHover();
    QListView::mouseMoveEvent(event);
}

void ListaDocumenti::leaveEvent(QEvent *event)
{
    if (m_delegate)
        m_delegate->clearHover();
    QListView::leaveEvent(event);
}

} // namespace haccp
