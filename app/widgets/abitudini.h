#pragma once

#include "core/state/state.h"
#include "widgets/conferma.h"

#include <functional>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace haccp {

// Habits every screen gets from the library, installed on the application as soon as it exists:
// - a label shows its text as text (product, chat or supplier names, server sentences): only a
//   label our own code marks with `testoRicco` reads markup; so does a widget's tooltip;
// - Enter and Return press the focused button, as Space does;
// - a scroll area takes no Tab stop (it would draw no ring): Tab goes to the controls inside;
// - a control reached by Tab is scrolled into sight in every scroll area holding it.

// Marks `label` as holding markup written by our own code (anything from outside escaped inside).
void testoRicco(QLabel *label);
// Shows `text` (from anywhere: escaped here) with a line height of 1.4, which a style sheet cannot
// give a label.
void testoInterlineato(QLabel *label, const QString &text);

// Whether `widget` shows its focus ring: it has the focus, and the keyboard brought it there or was
// the last thing used when the program moved it (never after a click). Widgets that paint their
// own ring ask this rather than hasFocus().
[[nodiscard]] bool mostraFuoco(const QWidget *widget);

// Focuses the first field of a form shown in `inside` (a text field, spin box or editable
// drop-down), unless the focus is already in one of its fields.
void focusPrimoCampo(QWidget *inside);

// A sheet holding `content` asks "Uscire senza salvare?" before a dismissal (Escape, a tap outside,
// a drag down) while `modificato` says something typed is not saved; a close by the screen itself
// (after a save) never asks, nor does the end of the session. `content` may be a dialog: then
// Escape and its title-bar button ask, its own "Annulla" does not. The window's close asks too.
void chiediPrimaDiChiudere(QWidget *content, std::function<bool()> modificato);
// The same for a page that asks before its back in its own words, `domanda`: the page asks on its
// back itself; the window's close asks with `domanda`.
void chiediPrimaDiChiudere(QWidget *content, std::function<bool()> modificato, ConfermaOptions domanda);

// What the fields inside `form` hold: texts, choices and ticks, in the order of the form. A
// widget marked with the property "soloVista" (it only opens a section, or lists what a load
// brought) is left out.
[[nodiscard]] QStringList statoCampi(const QWidget *form);
// `form` asks as chiediPrimaDiChiudere does once its fields hold something else than they hold
// now (what it opened with, when called once it is filled), or `altro` (what the form keeps
// outside its fields: a photo taken, products chosen) says something else; never while
// `occupato` (its save running: what it sends is on its way).
void chiediSeCampiCambiati(QWidget *form, std::function<bool()> occupato = {}, std::function<QString()> altro = {});

// Whether a dismissal of the sheet holding `content` should ask first.
[[nodiscard]] bool vaChiestoPrimaDiChiudere(const QWidget *content);
// Asks, over `content`, the question registered for it; true when the person chooses to leave.
QCoro::Task<bool> chiediUscitaDi(QWidget *content);

// The close of `window` (its title-bar button, Alt+F4) asks first while a form open in it holds
// what was typed (see chiediPrimaDiChiudere): one question, that of a form with its own words
// if one holds input, else of the form in front; "Resta" keeps the window and what was typed. A
// close arriving while a question is shown waits for its answer.
// Once the person may leave, a close while writes are on their way (`scrittureInRete` above
// zero) waits for them: the window stays, says that it is saving, lets no input through to what
// it shows, and closes by itself once the count is back to zero (each write ends with its
// answer or its time limit). A close during that wait asks "Chiudere comunque?", waiting being
// the default. Returns the object placed on the window for this.
QObject *chiediPrimaDiChiudereFinestra(QWidget *window, const StateValue<int> &scrittureInRete);
// The same decision for a close of `window` that comes from outside Qt (the title bar of the
// Windows host's own window): true when the close is held, its question asked (or one already
// shown) or the writes awaited; `chiudi` then runs once, later, if the person chooses to leave
// and the writes have ended. False, asking nothing, when nothing typed would be lost, no write is
// on its way, or no guard was placed on `window`.
[[nodiscard]] bool trattieniChiusura(QWidget *window, std::function<void()> chiudi);

// Closes every sheet, drawer, dialog and menu open over `window`, without asking: the session
// they belonged to is over.
void chiudiTuttoSopra(QWidget *window);

// Before a page asked for from `context` goes on the window's root navigator: every sheet, dialog
// and menu over the window closes first, without "Uscire senza salvare?" (the person chose to go),
// or the page would land beneath them and seem not to open.
void lasciaPostoAllaPagina(const QWidget *context);

// The page beneath the sheet holding `inside` (the window when there is no sheet): where a message
// goes that has to outlive the sheet.
[[nodiscard]] QWidget *paginaSotto(const QWidget *inside);

} // namespace haccp
