#pragma once

#include <functional>

#include "widgets/lista_dipinta.h"
#include "widgets/occupato.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace haccp {

class HaccpApi;

class StateScope;

// A configuration tab that lists records as painted rows: a spinner while loading, the danger card
// when the load failed, a card when empty, the "+" button at its bottom right. A wheel pull past
// the top of the list, or F5 on the screen, reloads it. Object names start with `prefix`.
class PannelloConfig : public QWidget {
    Q_OBJECT
public:
    PannelloConfig(const QString &prefix, const QString &vuoto, const QString &nuovo, QWidget *parent = nullptr);

    [[nodiscard]] ListaDipinta *lista() const { return m_lista; }
    [[nodiscard]] QPushButton *bottoneNuovo() const { return m_nuovo; }
    // The writes running on the rows, by record id: a second press on a busy row does nothing.
    [[nodiscard]] ScrittureInCorso &scritture() { return m_scritture; }
    // Reloads the list (the pull to refresh).
    virtual void ricarica() = 0;

protected:
    // The scope above was found: watch what the list depends on and load it.
    virtual void collega(StateScope &scope) = 0;
    virtual void nuovo() = 0;
    virtual void azione(int index, const QString &nome) = 0;

    void mostraAttesa();
    void mostraErrore(const QString &message);
    void mostraRighe(QList<RigaLista> righe);
    [[nodiscard]] StateScope *scope() const { return m_scope; }

    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bind();

    QPointer<StateScope> m_scope;
    QScrollArea *m_scroll;
    QWidget *m_attesa;
    QFrame *m_errore;
    QLabel *m_erroreTesto;
    QFrame *m_vuoto;
    ListaDipinta *m_lista;
    QPushButton *m_nuovo;
    ScrittureInCorso m_scritture;
};

namespace config {

// Whether the scope's session reads a venue (a user with an environment). Read from the session
// itself: when the facade is replaced at a sign-in, the sign-in state does not carry the user yet.
[[nodiscard]] bool sessioneConUtente(StateScope &scope);

// The buttons of a list row.
[[nodiscard]] AzioneRiga azioneRiattiva();
[[nodiscard]] AzioneRiga azioneModifica();
[[nodiscard]] AzioneRiga azioneElimina();

// "Eliminare?" with `testo` and a red "Elimina": true only when confirmed.
QCoro::Task<bool> chiediElimina(QWidget *context, QString testo);

// Deletes record `id` of the panel through `elimina` after the confirmation `testo`: the snack says
// `eliminato`, or the backend's message (else `archiviato`) when the record had history and was
// only switched off. A second press while this runs does nothing.
QCoro::Task<> eliminaVoce(PannelloConfig *panel, qint64 id, QString testo, std::function<QCoro::Task<QJsonObject>(HaccpApi &)> elimina,
                          QString eliminato, QString archiviato);
// Switches record `id` back on through `riattiva`; `fallito` prefixes the failure, `fatto` the
// success. A second press while this runs does nothing.
QCoro::Task<> riattivaVoce(PannelloConfig *panel, qint64 id, std::function<QCoro::Task<>(HaccpApi &)> riattiva, QString fallito,
                           QString fatto);

// The muted note of a form.
QLabel *nota(const QString &name, const QString &text, QWidget *parent);
// A small muted line at `px` pixels, wrapped, plain text.
QLabel *testoTenue(const QString &name, const QString &text, QWidget *parent, int px = 12);
// A labelled drop-down's label.
QLabel *etichetta(const QString &text, QWidget *parent);
// A labelled drop-down, named `name`, in a box that keeps a message line under it as a text
// field does, so that the fields of an editor stand at even gaps.
QWidget *tendina(const QString &name, const QString &label, QComboBox *&combo, QWidget *parent);
// A thin horizontal line between the groups of a form.
QFrame *divisore(QWidget *parent);

} // namespace config

} // namespace haccp
