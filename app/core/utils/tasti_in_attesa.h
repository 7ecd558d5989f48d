#pragma once

#include <QPointer>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace haccp {

namespace detail {
struct AperturaInAttesa;
}

// Keys typed while a form opens after a wait (its records fetched first) belong to that form. From
// the activation of the control that opens it until the form is shown, the window's keys are held:
// text (digits, comma, point, signs, letters) is kept, Backspace takes back the last character,
// Escape gives the opening up, and every other key (Return, Tab, shortcuts) acts on nothing, so
// nothing is confirmed that the person has not seen. Held by the opener for as long as it runs:
//
//     TastiInAttesa tasti(riga);
//     tasti.mostraOccupato(std::make_shared<Occupato>(riga));
//     const auto points = co_await api->listTemperaturePoints();
//     if (tasti.annullata())
//         co_return;
//     auto *giro = new GiroFrigoScreen(points);
//     tasti.apre(giro);
//     router->push(giro, ctx);
//
// The text goes only to the form the opener names, once it is shown with the focus in its first
// field, and whole: any other form shown meanwhile (a page reached another way, a sheet or dialog
// opened by someone else) ends the hold and drops the text, so the named form then opens empty.
// A form without a field, or an opener that ends without its form, drops it too. A form is a page
// pushed on a navigator, a sheet or overlay, or a dialog.
class TastiInAttesa {
public:
    enum class Escape {
        // Escape during the wait gives the opening up (see annullata).
        Annulla,
        // The wait cannot be given up (a spinner that refuses the back action): Escape acts on nothing.
        Trattiene,
    };

    explicit TastiInAttesa(const QWidget *context, Escape escape = Escape::Annulla);
    ~TastiInAttesa();
    TastiInAttesa(const TastiInAttesa &) = delete;
    TastiInAttesa &operator=(const TastiInAttesa &) = delete;

    enum class Fino {
        // The control is free once the form is named.
        AlModulo,
        // It stays busy while the form and what follows it run (a split's sheet, then its writes).
        AllaFine,
    };
    // What shows the opening's control busy (an Occupato on it, a row's turn in a list's
    // ScrittureInCorso, a guard that gives a screen's own busy state back), held until its form is
    // named or the opener is over (see Fino), and given back at once when Escape gives it up.
    void mostraOccupato(std::shared_ptr<void> occupato, Fino fino = Fino::AlModulo);
    // The same with what gives the busy state back.
    void mostraOccupato(std::function<void()> libera, Fino fino = Fino::AlModulo);
    // The form this opener shows now (a page, a sheet's content, a dialog), named before it is
    // shown: the only one that gets the held text. Its control is no longer busy.
    void apre(QWidget *form);
    // Escape gave the opening up: the opener shows nothing, even when its answer comes later.
    [[nodiscard]] bool annullata() const;

private:
    QPointer<QObject> m_presa;
    std::unique_ptr<detail::AperturaInAttesa> m_apertura;
};

// The form has put the focus in `campo`, its first field: the text held for its window is typed
// there now if the form is the one its opener named, and the keys go their way again. Without a
// held text, or in a form no opener named, nothing happens.
void consegnaTastiInAttesa(QWidget *campo);

} // namespace haccp
