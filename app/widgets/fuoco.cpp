/*
 * Focus helpers for the app's widgets. One parks the keyboard focus on a holder while a focused
 * widget is switched off, and gives it back when the widget is on again. One lays out the Tab
 * chain block by block, and a wheel filter passes an unfocused drop-down's wheel up to its
 * parents. The parked holder is kept as a dynamic property on the widget itself, so the later
 * enabling call finds it with no other shared state.
 */
#include "widgets/fuoco.h"

#include "core/utils/focus.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>

namespace haccp {

namespace {

// Name of the dynamic property where a switched-off widget keeps the holder its focus was parked
// on.
constexpr const char *kInAttesa = kFuocoInAttesaSu;

// Event filter for one combo box. It is created with the combo as its parent, so it lives and dies
// with it.
class RotellaSoloConFuoco : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *combo = qobject_cast<QComboBox *>(watched);
        // Only a wheel over a combo without focus is taken over. Returning false for everything
        // else lets the combo handle it as usual.
        if (event->type() != QEvent::Wheel || !combo || combo->hasFocus())
            return false;
        // Up the parents to the first that takes it (the scroll area under the pointer), as Qt
        // passes on a wheel that a widget ignores.
        const auto *wheel = static_cast<const QWheelEvent *>(event);
        QPointF at = wheel->position();
        // Each step adds the child's position, moving the point into the parent's coordinates. For
        // example, a wheel at (10,5) in a combo placed at (20,30) reaches the parent at (30,35).
        // The walk stops at the window or at the first parent that accepts the copy.
        for (QWidget *w = combo; !w->isWindow() && w->parentWidget();) {
            at += w->pos();
            w = w->parentWidget();
            QWheelEvent up(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
            up.setTimestamp(wheel->timestamp());
            QCoreApplication::sendEvent(w, &up);
            if (up.isAccepted())
                break;
        }
        // True even when no parent accepted, so the combo itself never sees the wheel and its
        // value cannot change.
        return true;
    }
};

} // namespace

// The focus is parked only when `widget` holds its window's focus and a holder is given. The
// QPointer in the property turns null if the holder is destroyed in the meantime.
void abilitaTenendoIlFuoco(QWidget *widget, bool enabled, QWidget *holder)
{
    if (!enabled && holder && widget->window()->focusWidget() == widget) {
        // Focus moves before setEnabled(false); otherwise Qt would already have handed it on to
        // the next widget in the chain.
        holder->setFocus(Qt::OtherFocusReason);
        widget->setProperty(kInAttesa, QVariant::fromValue(QPointer<QWidget>(holder)));
    }
    widget->setEnabled(enabled);
    if (!enabled)
        return;
    const QVariant attesa = widget->property(kInAttesa);
    if (!attesa.isValid())
        return;
    // The property is cleared before the check, so a stale holder is never reused by a later call.
    widget->setProperty(kInAttesa, QVariant());
    const QPointer<QWidget> dove = attesa.value<QPointer<QWidget>>();
    // Returns the focus only if the holder still has it, meaning the user has not moved it, and
    // `widget` is visible.
    if (dove && widget->isVisible() && widget->window()->focusWidget() == dove)
        widget->setFocus(Qt::OtherFocusReason);
}

// Walks each block's focus chain, which is circular and ends back at the block, collecting the
// block and its descendants that take Tab focus, in the chain's current order. Null blocks are
// skipped.
void tabInOrdine(const QList<QWidget *> &blocchi)
{
    QWidget *previous = nullptr;
    for (QWidget *blocco : blocchi) {
        if (!blocco)
            continue;
        QList<QWidget *> fermate;
        if (blocco->focusPolicy() & Qt::TabFocus)
            fermate.append(blocco);
        for (QWidget *w = blocco->nextInFocusChain(); w && w != blocco; w = w->nextInFocusChain()) {
            if (blocco->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
                fermate.append(w);
        }
        for (QWidget *w : std::as_const(fermate)) {
            // `previous` carries across blocks, so the last stop of one block links to the first
            // stop of the next.
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void rotellaSoloConFuoco(QComboBox *combo)
{
    // StrongFocus lets a click or Tab give it focus, which is then the only way the wheel reaches
    // it.
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(new RotellaSoloConFuoco(combo));
}

} // namespace haccp
