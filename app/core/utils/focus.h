#pragma once

#include <QList>
#include <QPointer>

class QWidget;

namespace haccp {

// Takes the keyboard focus away from the focused control, now and once more after the next
// frame (a picker or a page change may hand it back in between).
void releaseFocus();

// Whether `widget` is a field one types in (a text field, spin box or editable drop-down).
[[nodiscard]] bool eCampo(const QWidget *widget);

// The first field of `inside` in Tab order that is shown and enabled; none when it has none.
[[nodiscard]] QWidget *primoCampo(QWidget *inside);

// Where the focus was when something opened over it: the focused control of `window`, then its
// containers, innermost first.
using FuocoPrima = QList<QPointer<QWidget>>;
[[nodiscard]] FuocoPrima ricordaFuoco(const QWidget *window);

// Gives the focus back once what opened over `prima` has closed: to the control when it is still
// shown and enabled; when it is gone, to the first field of the page that held it, else to the
// nearest of its containers still shown (never to the first control of the window). False when
// none of them is left.
bool restituisciFuoco(const FuocoPrima &prima);

} // namespace haccp
