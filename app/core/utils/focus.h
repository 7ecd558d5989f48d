#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QWidget;

namespace haccp {

// Takes the keyboard focus away from the focused control, now and once more after the next
// frame (a picker or a page change may hand it back in between).
void releaseFocus();

// Whether `widget` is a field one types in (a text field, spin box or editable drop-down).
[[nodiscard]] bool eCampo(const QWidget *widget);

// The first field of `inside` in Tab order that is shown and enabled; none when it has none.
[[nodiscard]] QWidget *primoCampo(QWidget *inside);

// The property of a control switched off while busy that names the container keeping its focus
// meanwhile (a QPointer<QWidget>): the focus remembered there is the control's.
inline constexpr char kFuocoInAttesaSu[] = "haccpFuocoInAttesa";

// The role of a list model's rows that holds the record each row shows (its id): the focus given
// back to a list built again finds the same record's row by it, else the row in its place.
inline constexpr int kRuoloRecord = Qt::UserRole + 70;

// Where the focus was when something opened over it, or before a list was built again: the
// focused control of the window, then its containers, innermost first; what finds the control
// again once it is gone (a list built anew makes new widgets for the same records): its object
// name, which a card takes from its record, its place among the page's Tab stops, and for a
// list view its current row and that row's record.
struct FuocoPrima {
    QList<QPointer<QWidget>> catena;
    QPointer<QWidget> pagina;
    QString nome;
    QByteArray classe;
    int posto = -1;
    int riga = -1;
    QVariant record;
    [[nodiscard]] bool isEmpty() const { return catena.isEmpty(); }
};
[[nodiscard]] FuocoPrima ricordaFuoco(const QWidget *window);
// The same, only when the focus is inside `inside` (a list about to be built again), or when it
// was given back while the list was loading and still waits where it went meanwhile; else empty.
[[nodiscard]] FuocoPrima ricordaFuocoIn(const QWidget *inside);

// Whether `widget` is where Tab stops: shown, enabled, taking the focus by Tab, and a control,
// not a scroll area that only holds others.
[[nodiscard]] bool fermataTab(const QWidget *widget);

// Gives the focus back once what opened over `prima` has closed, or its list was built again:
// to the control when it is still shown and enabled (a list view also back on its record's row).
// When it is gone, in the nearest page still shown that held it: to the same record's control
// (the one stop with its name and kind), else to the control of its kind now in its place, else
// to the page's first field, else to the first control of the nearest container still shown:
// always a control, never a bare container nor a control outside the page. In those last two cases
// the list may be loading: the focus waits there for it (see ricordaFuocoIn). False when none is left.
bool restituisciFuoco(const FuocoPrima &prima);

// Gives the focus remembered in `prima` to controls built anew in place of the ones that held it
// (the shell made again once a full page that replaced it leaves): to the one control of `dove`
// with its name and kind, else to the first field of `corpo`, else to its first control. While
// `corpo` has none yet (its page loading), it holds the focus and the list built inside it gives
// the focus on as above (see ricordaFuocoIn). False when there is nothing to give back.
bool restituisciFuocoAiNuovi(const FuocoPrima &prima, QWidget *dove, QWidget *corpo);

} // namespace haccp
