#pragma once

#include <QPointer>

class QObject;
class QWidget;

namespace haccp {

// Keys typed while a form opens after a wait (its records fetched first) belong to that form. From
// the activation of the control that opens it until the form is shown, the window's keys are held:
// text (digits, comma, point, signs, letters) is kept, Backspace takes back the last character, and
// every other key (Return, Tab, Escape, shortcuts) acts on nothing, so nothing is confirmed that the
// person has not seen. Once the form is shown with the focus in its first field, the kept text is
// typed there; a form without a field, another page, or an opener that ends without a form drops it.
// Held by the opener for as long as it runs:
//
//     TastiInAttesa tasti(riga);
//     const auto points = co_await api->listTemperaturePoints();
//     router->push(new GiroFrigoScreen(points), ctx);
//
// A form is a page pushed on a navigator, a sheet or overlay, or a dialog.
class TastiInAttesa {
public:
    explicit TastiInAttesa(const QWidget *context);
    ~TastiInAttesa();
    TastiInAttesa(const TastiInAttesa &) = delete;
    TastiInAttesa &operator=(const TastiInAttesa &) = delete;

private:
    QPointer<QObject> m_presa;
    quint64 m_turno = 0;
};

// The form has put the focus in `campo`, its first field: the text held for its window is typed
// there now, and the keys go their way again. Without a held text, nothing happens.
void consegnaTastiInAttesa(QWidget *campo);

} // namespace haccp
