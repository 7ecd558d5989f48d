#pragma once

#include "core/api/api_client.h"
#include "core/state/state.h"
#include "models/environment.h"
#include "models/user.h"
#include "widgets/campo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/foglio.h"
#include "widgets/ricostruzione.h"

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace haccp {

class BottoneSalva;
class RigaErrore;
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

private:
    explicit AdminLists(StateScope &scope);
};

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
using haccp::titoloFoglio;

// The scroll area holding a list: frameless, never scrolling sideways.
QScrollArea *scrollLista(const QString &name, QWidget *parent);
// The bold title of a list card.
EtichettaTroncata *titoloScheda(const QString &text, QWidget *parent = nullptr);

// The content of a list page, named `name`, with room for the floating buttons below.
QVBoxLayout *colonnaLista(const QString &name, int bottomMargin);
// A spinner centred in the page, while the list loads.
void attesaLista(QVBoxLayout *column);

// Puts the list's page in `scroll`: the error card `errorName` when it failed, a spinner while it
// loads, else the cards `fill(column, content, items)` adds.
template<typename T, typename Fill>
void mostraLista(QScrollArea *scroll, const QString &name, int bottomMargin, const Loader<T> *loader, const QString &errorName, Fill fill)
{
    QVBoxLayout *column = colonnaLista(name, bottomMargin);
    QWidget *content = column->parentWidget();
    if (loader && loader->hasError()) {
        column->addWidget(schedaErrore(errorName, ApiClient::errMessage(loader->error()), content));
    } else if (!loader || !loader->hasData()) {
        attesaLista(column);
        sostituisciContenuto(scroll, content);
        return;
    } else {
        fill(column, content, *loader->data());
    }
    column->addStretch(1);
    sostituisciContenuto(scroll, content);
}

using haccp::colonnaFoglio;

// The foot of an editor: the failure line and "Salva", named `prefix` + "Errore" / "Salva".
struct PiedeFoglio {
    RigaErrore *errore;
    BottoneSalva *salva;
};
PiedeFoglio piedeFoglio(QVBoxLayout *column, const QString &prefix, QWidget *parent);
// After a save: the sheet closes with true when nothing failed, else shows why and can be saved again.
void esitoSalvataggio(QWidget *sheet, const QString &failure, const PiedeFoglio &piede);
// Saves with "Salva" busy: `richiesta` answers a notice that keeps the sheet open (empty when
// none); a failure reads "Non salvato: " and its reason. Then as esitoSalvataggio, if the sheet is
// still there.
QCoro::Task<> salvaFoglio(QWidget *sheet, PiedeFoglio piede, std::function<QCoro::Task<QString>()> richiesta);

// The sheet holding `form` asks "Uscire senza salvare?" before a dismissal once its fields hold
// something else than now, unless `salva` is busy sending them. `altro` adds what the form keeps
// outside its fields.
void chiediSeModificato(QWidget *form, const BottoneSalva *salva, std::function<QString()> altro = {});

// A person's name, e-mail and password fields, named `prefix` + "Nome" / "Email" / "Password".
struct CampiPersona {
    QLineEdit *nome;
    Campo email;
    Campo password;
};
CampiPersona campiPersona(QVBoxLayout *column, const QString &prefix, const QString &passwordLabel, QWidget *parent);
// Marks a missing e-mail, and a missing password when one is needed; true when both are there.
bool validaPersona(const CampiPersona &campi, bool needsPassword, const QString &noPassword);

} // namespace admin

// The editors' filled "Salva": check icon; while busy "Salvataggio…", a small white spinner in
// place of the icon, disabled.
class BottoneSalva : public QPushButton {
    Q_OBJECT
public:
    explicit BottoneSalva(const QString &name, QWidget *parent = nullptr);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // The words while idle, "Salva" unless told.
    void setTesto(const QString &testo);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    RotellaAttesa *m_spinner;
    QString m_testo = QStringLiteral("Salva");
    bool m_busy = false;
};

} // namespace haccp
