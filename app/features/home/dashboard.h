#pragma once

#include "core/api/haccp_api.h"
#include "core/state/state.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace haccp {

class StateScope;

// The sums and choices of the home dashboard, apart from its widgets.
namespace cruscotto {

// The dashboard answer as the screen reads it (missing keys take their defaults).
struct Riepilogo {
    qint64 totali = 0;
    qint64 fatte = 0;
    qint64 ritardi = 0;
    qint64 allarmi = 0;
    qint64 scadenze = 0;
    std::optional<qint64> ncAperte;
    QJsonArray settimana;
    QJsonObject problemi;
    QJsonArray frigo;

    [[nodiscard]] static Riepilogo da(const QJsonObject &answer);
    // Open alarms or open non-conformities.
    [[nodiscard]] bool ciSonoProblemi() const;
    // Open alarms plus open non-conformities, when both are known.
    [[nodiscard]] std::optional<qint64> problemiAperti() const;
};

enum class Tinta { Accento, Successo, Pericolo, Avviso };
enum class Tocco { DaFareOggi, Arretrati, Temperature, ScorriAiProblemi, Scadenze };

// One summary tile.
struct Tessera {
    QString nome;  // object name
    QString icona;
    Tinta tinta = Tinta::Accento;
    QString valore;
    QString etichetta;
    QString sottotitolo;
    Tocco tocco = Tocco::DaFareOggi;
};
[[nodiscard]] QList<Tessera> tessere(const Riepilogo &r);

// The layout's choices by available width.
[[nodiscard]] bool largo(int larghezza);
[[nodiscard]] int tesserePerRiga(int larghezza);
[[nodiscard]] bool avanzamentoAffiancato(int larghezza);

// Today's tasks not done whose time has passed.
[[nodiscard]] int ritardiOggi(const QList<QJsonObject> &oggi, const QDateTime &adesso);

// The donut's three counts and its percentage.
struct Conteggi {
    qint64 fatte = 0;
    qint64 daFare = 0;
    qint64 ritardo = 0;
    qint64 percento = 0;
};
[[nodiscard]] Conteggi conteggi(qint64 fatte, qint64 totali, qint64 ritardo);

// One arc of the ring, in radians clockwise from three o'clock: where it starts and how far it
// is drawn.
struct Arco {
    double inizio = 0;
    double ampiezza = 0;
    Tinta tinta = Tinta::Successo;
};
[[nodiscard]] QList<Arco> archi(qint64 fatte, qint64 daFare, qint64 ritardo);

// One task of the agenda as its row shows it.
struct Attivita {
    QString titolo;       // "controllo" dropped before a temperature point's name
    QString orario;       // the due time's first five characters; empty for "in giornata"
    bool temperatura = false;
    bool fatta = false;
    bool parziale = false;
    bool ritardo = false;
    // "Fatta", "Parziale", "Parziale, in ritardo", "Da fare" or "In ritardo".
    QString stato;
};
[[nodiscard]] Attivita attivita(const QJsonObject &item, const QDateTime &adesso);

// The local calendar date of a text that starts with yyyy-MM-dd; none otherwise.
[[nodiscard]] std::optional<QDate> giornoCivile(const QJsonValue &value);

// One open alarm as its row shows it.
struct Allarme {
    QString titolo;      // point, " — ", the reading
    QString situazione;  // "temperatura rientrata • da chiudere", "presa in carico da …", "fuori limite • da …"
    bool rientrata = false;
    QString gravita;     // as sent, "media" when missing
};
[[nodiscard]] Allarme allarme(const QJsonObject &alarm, const QDateTime &adesso);

// The non-conformities row: "Non conformità" without a count, else "1 non conformità aperta" or
// "N non conformità aperte".
[[nodiscard]] QString testoNonConformita(std::optional<qint64> aperte);

} // namespace cruscotto

class RiquadroArretrati;
class ScrittureInCorso;

// Opens the screen where an agenda task is done: the fridge round of its point (the temperature
// branch when it is done or the point is gone), or the cleaning checklist of its period.
// `occupato` shows the task's control busy until the opening ends (its form shown, or given up
// with Escape).
QCoro::Task<> apriAttivita(QWidget *context, StateScope &scope, QJsonObject item, std::shared_ptr<void> occupato = {});

class Cruscotto;

// The to-do card: today's tasks and those of previous days not done.
class DaFareOggi : public QFrame {
    Q_OBJECT
public:
    explicit DaFareOggi(Cruscotto &cruscotto, QWidget *parent = nullptr);
    // Shows the segment "Giorni scorsi" (true) or "Oggi" (false).
    void mostra(bool giorniScorsi);
    [[nodiscard]] bool giorniScorsi() const { return m_giorniScorsi; }

private:
    void render();
    void riempi();
    QCoro::Task<> apri(QJsonObject item);

    Cruscotto &m_cruscotto;
    bool m_giorniScorsi = false;
    // The task being opened, by its key: its row shows it busy.
    ScrittureInCorso *m_aperture;
    QVBoxLayout *m_corpo;
    QWidget *m_segmenti;
    class QToolButton *m_aggiorna;
    class QPushButton *m_oggi;
    class QPushButton *m_passati;
};

// The open-problems card: open temperature alarms and the open non-conformities.
class ProblemiAperti : public QFrame {
    Q_OBJECT
public:
    explicit ProblemiAperti(Cruscotto &cruscotto, QWidget *parent = nullptr);
    void setNcAperte(std::optional<qint64> ncAperte);
    [[nodiscard]] std::optional<qint64> ncAperte() const { return m_ncAperte; }

private:
    void render();
    void riempi();

    Cruscotto &m_cruscotto;
    std::optional<qint64> m_ncAperte;
    QVBoxLayout *m_corpo;
};

// The day's dashboard: four tiles, the to-do and open-problems cards, the progress card and the
// charts, from three answers that reload when the day's records, the day or the session change.
class Cruscotto : public QWidget {
    Q_OBJECT
public:
    explicit Cruscotto(QWidget *parent = nullptr);
    ~Cruscotto() override;

    [[nodiscard]] Loader<QJsonObject> &riepilogo() { return m_riepilogo; }
    [[nodiscard]] Loader<HaccpApi::AgendaAttivita> &agenda() { return m_agenda; }
    [[nodiscard]] Loader<QList<QJsonObject>> &allarmi() { return m_allarmi; }
    [[nodiscard]] DaFareOggi *daFare() const { return m_daFare; }
    [[nodiscard]] ProblemiAperti *problemi() const { return m_problemi; }
    [[nodiscard]] QDateTime adesso() const;
    [[nodiscard]] StateScope *scope() const;
    // Nothing loading.
    [[nodiscard]] bool idle() const;

    // "Riprova" and "Aggiorna": all three again, what is shown stays until the answers come.
    void ricarica();
    // Goes to a branch of the shell.
    void vaiA(const QString &route);
    // Scrolls the page so that the card's top comes to the top of the view.
    void scorriA(QWidget *scheda);
    // Selects the to-do card's segment and scrolls to it.
    void vaiAlDaFare(bool giorniScorsi);
    // Puts the Tab stops in the order the cards are drawn: the tiles, then the cards below them
    // row by row, each card's own controls together.
    void ordinaTab();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Mostrato { Niente, Dati, Errore };
    void bind();
    void onRiepilogo();
    void render();
    void rilegge();
    QWidget *griglia(const cruscotto::Riepilogo &r, QWidget *parent);
    QWidget *riquadri(const cruscotto::Riepilogo &r, QWidget *parent);
    QWidget *erroreCruscotto(QWidget *parent);

    QPointer<StateScope> m_scope;
    Loader<QJsonObject> m_riepilogo;
    Loader<HaccpApi::AgendaAttivita> m_agenda;
    Loader<QList<QJsonObject>> m_allarmi;
    DaFareOggi *m_daFare;
    ProblemiAperti *m_problemi;
    QVBoxLayout *m_column;
    QWidget *m_contenuto = nullptr;
    // The cards under the tiles, in the order they are drawn.
    QList<QPointer<QWidget>> m_ordine;
    Mostrato m_mostrato = Mostrato::Niente;
    std::optional<bool> m_largo;
};

} // namespace haccp
