#pragma once

#include "features/ricevimento/riga_bolla.h"
#include "models/fornitore.h"
#include "models/stock.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace haccp {

class StateScope;

// ---- the rules of a delivery note, without a window ----

// Why a line goes back to the supplier: the code sent, the label shown.
struct MotivoReso {
    QString codice;
    QString etichetta;
};
[[nodiscard]] const QList<MotivoReso> &motiviReso();
// The label of a return code; the code itself when it is not one of ours.
[[nodiscard]] QString etichettaMotivoReso(const QString &codice);

// The units a line offers, in order; the singular of a pack unit ("conf" "confezione"), empty
// for the others.
[[nodiscard]] const QStringList &unitaBolla();
[[nodiscard]] QString singolareConfezione(const QString &unita);

// A line added by hand: ticked, in pieces, everything else empty.
[[nodiscard]] RigaBolla rigaAMano();
// Ticked, not returned, with a name.
[[nodiscard]] QList<RigaBolla> righeDaTracciare(const QList<RigaBolla> &righe);
// Returned, with a name, ticked or not.
[[nodiscard]] QList<RigaBolla> righeRese(const QList<RigaBolla> &righe);

// A quantity as typed: empty (none) or a number greater than zero, decimal comma allowed.
[[nodiscard]] bool quantitaValida(const QString &quantita);

// The checks before a delivery note is sent, in their order; the first that fails refuses it.
enum class RifiutoBolla { Nessuno, SenzaNome, SenzaFornitore, Vuota, SenzaScadenza, Quantita };
struct VerificaBolla {
    RifiutoBolla rifiuto = RifiutoBolla::Nessuno;
    QString messaggio;
};
[[nodiscard]] VerificaBolla verificaBolla(const QList<RigaBolla> &righe, bool fornitoreScelto);

// The floating button's label; the snack bar after a registration.
[[nodiscard]] QString etichettaRegistra(qsizetype tracciare, qsizetype resi);
[[nodiscard]] QString esitoRicevimento(qsizetype prodotti, qsizetype resi);

// What a registration answered: the products read (in order), how many entries there were and
// how many could not be read, how many lines went back.
struct RispostaRicevimento {
    QList<ExpiryItem> prodotti;
    qsizetype voci = 0;
    qsizetype illeggibili = 0;
    qsizetype resi = 0;
};
[[nodiscard]] RispostaRicevimento leggiRispostaRicevimento(const QJsonObject &risposta);

// The returns sheet of a line: the reason and the trimmed note, none when dismissed.
struct EsitoReso {
    QString motivo;
    QString nota;
};
QCoro::Task<std::optional<EsitoReso>> chiediReso(QWidget *context, QString prodotto);

// "/ricevimento": registers one delivery note, line by line, then proposes the labels of the
// products it created.
class RicevimentoScreen : public QWidget {
    Q_OBJECT
public:
    explicit RicevimentoScreen(QWidget *parent = nullptr);

    // A back with lines typed asks first; true when it is held.
    Q_INVOKABLE bool trattieniIndietro();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void bind();
    void render();
    void renderFornitore();
    void aggiungiRiga();
    void togliRiga(const RigaBolla *riga);
    QCoro::Task<> scegliFornitore();
    QCoro::Task<> nuovoFornitore();
    QCoro::Task<> scegliData();
    QCoro::Task<> scadenzaPerTutti();
    QCoro::Task<> registra();
    QCoro::Task<> esci();
    void lascia();
    void reset();
    void placeFab();
    [[nodiscard]] QDate oggi() const;
    [[nodiscard]] QList<RigaBolla> righe() const;

    QPointer<StateScope> m_scope;
    std::optional<Fornitore> m_fornitore;
    std::optional<QDate> m_data;
    QList<std::shared_ptr<RigaBolla>> m_righe;
    QList<QWidget *> m_cards;
    bool m_busy = false;
    bool m_segnoFornitore = false;
    bool m_segnoNome = false;
    bool m_segnoScadenza = false;
    bool m_segnoQuantita = false;
    bool m_uscendo = false;

    QWidget *m_barra;
    QScrollArea *m_scroll;
    QWidget *m_boxFornitore;
    QLineEdit *m_numero;
    QWidget *m_dataTile;
    QPushButton *m_aggiungi;
    QWidget *m_sezioneRighe;
    QLabel *m_conteggio;
    QPushButton *m_stessaScadenza;
    QVBoxLayout *m_colonnaRighe;
    QPushButton *m_fab;
};

} // namespace haccp
