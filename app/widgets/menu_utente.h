#pragma once

#include <QString>

class QUrl;
class QWidget;

namespace haccp {

// Opens the user menu (identity, theme, environment change, management shortcuts, account
// deletion page, sign-out) on the window of `context`; returns at once.
void mostraMenuUtente(QWidget *context);

// "Super Admin", "Titolare", "Dipendente", or the role as it comes.
[[nodiscard]] QString etichettaRuolo(const QString &role);

// The account-deletion page of a server: without one trailing "/", then "/elimina-dati".
[[nodiscard]] QString indirizzoEliminaDati(const QString &serverBase);

// What the menu hands to the browser: https, or http to a stand-in on this machine.
[[nodiscard]] bool paginaWebApribile(const QUrl &url);

} // namespace haccp
