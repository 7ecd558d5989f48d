#include "core/utils/focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace haccp {

namespace {

void clearNow()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

// The page among `prima`: the outermost container below a page stack or an overlay (whose widget
// carries "limiteFuoco"), or below the window.
QWidget *paginaDi(const FuocoPrima &prima)
{
    for (const QPointer<QWidget> &w : prima) {
        if (!w)
            continue;
        QWidget *parent = w->parentWidget();
        if (!parent || w->isWindow() || qobject_cast<QStackedWidget *>(parent) || parent->property("limiteFuoco").toBool()
            || parent->isWindow())
            return w;
    }
    return nullptr;
}

} // namespace

void releaseFocus()
{
    clearNow();
    if (auto *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { clearNow(); });
}

bool eCampo(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return !spin->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}

QWidget *primoCampo(QWidget *inside)
{
    if (!inside)
        return nullptr;
    for (QWidget *w = inside->nextInFocusChain(); w && w != inside; w = w->nextInFocusChain()) {
        if (inside->isAncestorOf(w) && eCampo(w) && w->isVisibleTo(inside) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

FuocoPrima ricordaFuoco(const QWidget *window)
{
    FuocoPrima prima;
    for (QWidget *w = window ? window->focusWidget() : nullptr; w && !w->isWindow(); w = w->parentWidget())
        prima.append(w);
    return prima;
}

bool restituisciFuoco(const FuocoPrima &prima)
{
    if (prima.isEmpty())
        return false;
    if (QWidget *control = prima.first(); control && control->isVisible() && control->isEnabled()) {
        control->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (QWidget *pagina = paginaDi(prima); pagina && pagina->isVisible()) {
        if (QWidget *campo = primoCampo(pagina)) {
            campo->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    for (const QPointer<QWidget> &w : prima) {
        if (w && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace haccp
