#pragma once

#include "core/state/state.h"
#include "models/environment.h"
#include "models/user.h"

#include <QList>
#include <QPushButton>
#include <QString>

class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;

namespace haccp {

class RotellaAttesa;
class StateScope;

// The administration lists, kept for the life of the state scope: loaded on first use, reloaded
// on demand and whenever the session changes.
class AdminLists : public QObject {
    Q_OBJECT
public:
    // The lists of this scope, made on first use.
    static AdminLists &of(StateScope &scope);

    Loader<QList<Environment>> envs;
    Loader<QList<User>> users;
    Loader<QList<User>> envUsers;

    // Loads a list that was never asked for.
    template<typename T>
    static void use(Loader<T> &loader)
    {
        if (loader.generation() == 0)
            loader.reload();
    }

private:
    explicit AdminLists(StateScope &scope);
};

// "Super Admin", "Titolare", "Dipendente", any other role as it comes.
[[nodiscard]] QString etichettaRuoloAdmin(const QString &role);
// The initial shown in a user's avatar: of the name, else of the e-mail; upper-cased.
[[nodiscard]] QString inizialeUtente(const User &user);

namespace admin {

// A round avatar holding a letter, or an icon, in `color` on the same colour at 12 %.
QLabel *avatar(const QString &letter, const QString &icon, const QColor &color, QWidget *parent);
// A list card: leading, title row, subtitle, trailing widgets.
QFrame *scheda(const QString &name, QWidget *leading, QWidget *title, const QString &subtitle, const QList<QWidget *> &trailing,
               QWidget *parent);
// The card of a list that failed to load: the sentence in the danger colour on its 8 % tint.
QFrame *schedaErrore(const QString &name, const QString &text, QWidget *parent);
QToolButton *bottoneIcona(const QString &name, const QString &icon, const QString &tooltip, QWidget *parent);
// Replaces the scroll area's content with `content`.
void sostituisci(QScrollArea *scroll, QWidget *content);
// A heading of the editors' sheets.
QLabel *titoloFoglio(const QString &name, const QString &text, QWidget *parent);

} // namespace admin

// The editors' filled "Salva": check icon; while busy "Salvataggio…", a small white spinner in
// place of the icon, disabled.
class BottoneSalva : public QPushButton {
    Q_OBJECT
public:
    explicit BottoneSalva(const QString &name, QWidget *parent = nullptr);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    RotellaAttesa *m_spinner;
    bool m_busy = false;
};

} // namespace haccp
