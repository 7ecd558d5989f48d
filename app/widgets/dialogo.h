#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <qcorotask.h>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace haccp {

class RigaErrore;

// What the frame of every dialog shows: the product, as the main window's does. The dialog's own
// title is drawn inside it, once.
[[nodiscard]] QString titoloFinestra();

// A dialog named `name` over the window of `context`: modal to that window (to the application
// without one) and deleted once closed. `title` is its name for assistive technology; the frame
// shows `titoloFinestra()`. It grows when what it holds asks for more room (an error row shown
// under a field), so nothing in it is squeezed.
[[nodiscard]] QDialog *nuovoDialogo(QWidget *context, const QString &name, const QString &title);

// The dialog's title drawn inside it, first in `layout` (a window without a frame of its own shows
// no native title): `leading`, when given, sits before the text. Returns the title's label.
QLabel *titoloDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &title, QWidget *leading = nullptr);

// The dialog's closing buttons, on the right at the end of `layout`: "ok" accepts, "annulla" rejects.
struct BottoniDialogo {
    QPushButton *annulla;
    QPushButton *ok;
};
BottoniDialogo bottoniDialogo(QDialog *dialog, QVBoxLayout *layout, const QString &annulla, const QString &annullaName, const QString &ok,
                              const QString &okName);

// Opens the dialog and waits for its end: its result code, a rejection when it is destroyed
// without one.
QCoro::Task<int> attendiDialogo(QDialog *dialog);

// A write sent from a dialog.
using Invio = std::function<QCoro::Task<>()>;

// Sends what a dialog holds, keeping it open meanwhile (its buttons off, no close): on success it
// closes accepted; a failure shows inside it on `errore`, after `prefix`, with everything typed
// still there.
QCoro::Task<> inviaDalDialogo(QPointer<QDialog> dialog, QPointer<QPushButton> ok, QPointer<QPushButton> annulla,
                              QPointer<RigaErrore> errore, QString prefix, Invio invia);

} // namespace haccp
