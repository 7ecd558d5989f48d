#pragma once

#include <functional>

#include "widgets/lista_dipinta.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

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
};

namespace config {

// The buttons of a list row.
[[nodiscard]] AzioneRiga azioneRiattiva();
[[nodiscard]] AzioneRiga azioneModifica();
[[nodiscard]] AzioneRiga azioneElimina();

// "Eliminare?" with `testo` and a red "Elimina": true only when confirmed.
QCoro::Task<bool> chiediElimina(QWidget *context, QString testo);

// Deletes through `elimina` after the confirmation `testo`: the snack says `eliminato`, or the
// backend's message (else `archiviato`) when the record had history and was only switched off.
QCoro::Task<> eliminaVoce(QWidget *context, QString testo, std::function<QCoro::Task<QJsonObject>(HaccpApi &)> elimina,
                          QString eliminato, QString archiviato);
// Switches a record back on through `riattiva`; `fallito` prefixes the failure, `fatto` the success.
QCoro::Task<> riattivaVoce(QWidget *context, std::function<QCoro::Task<>(HaccpApi &)> riattiva, QString fallito, QString fatto);

// The muted note of a form.
QLabel *nota(const QString &name, const QString &text, QWidget *parent);
// A small muted line at `px` pixels, wrapped, plain text.
QLabel *testoTenue(const QString &name, const QString &text, QWidget *parent, int px = 12);
// A labelled drop-down's label.
QLabel *etichetta(const QString &text, QWidget *parent);
// A thin horizontal line between the groups of a form.
QFrame *divisore(QWidget *parent);

} // namespace config

} // namespace haccp
