#pragma once

#include <QString>
#include <qcorotask.h>

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace haccp {

// A dialog named `name` and titled `title` over the window of `context`: modal to that window (to
// the application without one) and deleted once closed.
[[nodiscard]] QDialog *nuovoDialogo(QWidget *context, const QString &name, const QString &title);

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

} // namespace haccp
