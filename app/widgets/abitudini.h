#pragma once

#include <functional>
#include <QString>

class QLabel;
class QWidget;

namespace haccp {

// Habits every screen gets from the library, installed on the application as soon as it exists:
// - a label shows its text as text (product, chat or supplier names, server sentences): only a
//   label our own code marks with `testoRicco` reads markup; so does a widget's tooltip;
// - Enter and Return press the focused button, as Space does.

// Marks `label` as holding markup written by our own code (anything from outside escaped inside).
void testoRicco(QLabel *label);

// Focuses the first field of a form shown in `inside` (a text field, spin box or editable
// drop-down), unless the focus is already in one of its fields.
void focusPrimoCampo(QWidget *inside);

// A sheet holding `content` asks "Uscire senza salvare?" before a dismissal (Escape, a tap outside,
// a drag down) while `modificato` says something typed is not saved; a close by the screen itself
// (after a save) never asks, nor does the end of the session.
void chiediPrimaDiChiudere(QWidget *content, std::function<bool()> modificato);

// Whether a dismissal of the sheet holding `content` should ask first.
[[nodiscard]] bool vaChiestoPrimaDiChiudere(const QWidget *content);

// Closes every sheet, drawer, dialog and menu open over `window`, without asking: the session
// they belonged to is over.
void chiudiTuttoSopra(QWidget *window);

} // namespace haccp
