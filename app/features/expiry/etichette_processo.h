#pragma once

#include "features/expiry/bottoni_salva.h"

#include "core/state/state.h"
#include "models/stock.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QCheckBox;

namespace haccp {

class Clock;
class DateFieldTile;
class EtichettaTroncata;
class PhotoIconButton;
class RigaErrore;
class StateScope;
class TimeFieldTile;

// What marks a process label type everywhere it is shown or printed.
struct InfoTipo {
    QString titolo;
    QString plurale;
    QString verbo;
    QString timbro; // the word stamped on the label
    QColor colore;
    QString icona;
};

// "apertura", "scongelamento", "abbattitura", in the order they are offered.
[[nodiscard]] const QStringList &tipiEtichetta();
// Any code but "apertura" and "abbattitura" reads as thawing.
[[nodiscard]] const InfoTipo &infoTipo(const QString &tipo);

// The stock product a label is made from.
struct Origine {
    qint64 id = 0;
    QString nome;
    std::optional<QString> lotto; // trimmed; none when blank
    std::optional<QDate> scadenza;
    std::optional<double> residuo; // only for a product still in stock
    std::optional<QString> unita;

    [[nodiscard]] static Origine da(const ExpiryItem &item);
    // "Mozzarella · lotto L24 · scade il 05/03/2026"
    [[nodiscard]] QString descrizione() const;
    bool operator==(const Origine &) const = default;
};

struct ScadenzaEtichetta {
    QDate data;
    bool limitata = false; // held back to the origin's expiry
    // What the label is saved with: the days from the start's day to `data`, so that the backend,
    // which adds them to the start, prints the day shown here.
    int giorni = 0;
    // "Il prodotto è scaduto il 14/12/2026": the origin was past its expiry on the start's day,
    // and no label may give it a later one.
    std::optional<QString> errore;
};

// The start's calendar day plus the days; never past the origin's expiry, except for a
// blast-chilled label, which is a new product. The one rule of the preview, of the days saved
// and of the voice assistant's labels.
[[nodiscard]] ScadenzaEtichetta scadenzaEtichetta(const QString &tipo, const QDateTime &inizio, int giorni,
                                                  const std::optional<Origine> &origine);

// The printed label: title "APERTO Panna", body lines joined by "\n".
struct TestoEtichetta {
    QString titolo;
    QString corpo;
};
[[nodiscard]] TestoEtichetta testoEtichettaRapida(const QuickLabel &etichetta);

// Prints the label on the printer the device is set to; every failure reaches the caller.
QCoro::Task<> stampaEtichettaRapida(StateScope &scope, QuickLabel etichetta, int copie = 1);

// Opens the label sheet over the window of `context`; true when it closed after a save.
QCoro::Task<bool> nuovaEtichetta(QWidget *context, QString tipo, std::optional<QString> nome = std::nullopt,
                                 std::optional<Origine> origine = std::nullopt);

// Status of a saved label: "Consumato", "Rimosso", "Scaduto", "Scade oggi/domani", "Valido (5 gg)".
[[nodiscard]] QString testoStatoEtichetta(const QuickLabel &etichetta, const QDate &oggi);
// Green consumed, slate removed, red past its expiry day, otherwise teal.
[[nodiscard]] QColor coloreStatoEtichetta(const QuickLabel &etichetta, const Clock &clock);
// The same on the local day `oggi`.
[[nodiscard]] QColor coloreStatoEtichetta(const QuickLabel &etichetta, const QDate &oggi);

// The removal body of a label for updateQuickLabel: like a product's, without fractions.
[[nodiscard]] QJsonObject corpoRimozioneEtichetta(const QJsonObject &risposta);

// Asks whether to start a blast-chilling cycle or only make its label, and runs that road.
QCoro::Task<> scegliAbbattimento(QWidget *context, std::optional<Origine> origine = std::nullopt);

// One suggestion of the product name: a stock product or a catalogue entry.
struct OpzioneNome {
    QString nome;
    std::optional<qint64> giorni;       // catalogue entries
    std::optional<ExpiryItem> prodotto; // stock products
};
// Stock products whose name contains the query (at most 8, or 5 for an empty query), then every
// matching catalogue entry.
[[nodiscard]] QList<OpzioneNome> suggerimentiNome(const QString &testo, const QList<ExpiryItem> &magazzino,
                                                  const QList<QuickLabelDefault> &catalogo);

// The label sheet: what was made, when, for how long, from which stock product, how many labels.
class NuovaEtichettaSheet : public QWidget {
    Q_OBJECT
public:
    NuovaEtichettaSheet(StateScope &scope, QString tipo, std::optional<Origine> origine, std::optional<QString> nome,
                        QWidget *parent = nullptr);
    ~NuovaEtichettaSheet() override;

    [[nodiscard]] const QString &tipo() const { return m_tipo; }
    [[nodiscard]] const std::optional<Origine> &origine() const { return m_origine; }
    [[nodiscard]] QDateTime inizio() const { return m_inizio; }
    [[nodiscard]] bool usa() const { return m_usa; }
    [[nodiscard]] int copie() const { return m_copie; }
    [[nodiscard]] bool salvando() const { return m_salvando; }
    [[nodiscard]] const QList<OpzioneNome> &opzioni() const { return m_opzioni; }
    [[nodiscard]] const Loader<QList<QuickLabelDefault>> &catalogo() const { return m_catalogo; }
    [[nodiscard]] const Loader<QList<ExpiryItem>> &magazzino() const { return m_magazzino; }

    void setInizio(const QDateTime &inizio);
    // Chooses the n-th suggestion shown.
    void scegli(int row);
    void slega();
    QCoro::Task<> salva(bool stampa);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prendi(const Origine &origine);
    void giorniDalCatalogo();
    void aggiornaOpzioni();
    void render();
    [[nodiscard]] std::optional<double> quantiN() const;
    [[nodiscard]] std::optional<int> giorniN() const;
    QCoro::Task<> foto();

    QString m_tipo;
    const InfoTipo &m_info;
    std::optional<QString> m_nomeIniziale;
    QPointer<StateScope> m_scope;
    QDateTime m_inizio;
    std::optional<Origine> m_origine;
    bool m_usa = false;
    int m_copie = 1;
    bool m_copieToccate = false;
    bool m_giorniFissati = false;
    bool m_salvando = false;
    std::optional<QString> m_fotoUrl;
    bool m_fotoInCorso = false;
    bool m_catalogoLetto = false;
    Loader<QList<QuickLabelDefault>> m_catalogo;
    Loader<QList<ExpiryItem>> m_magazzino;
    QList<OpzioneNome> m_opzioni;

    QWidget *m_cartaOrigine;
    EtichettaTroncata *m_origineTesto;
    QLabel *m_origineErrore;
    QLineEdit *m_nome;
    QLabel *m_nomeErrore;
    QListView *m_lista;
    QStandardItemModel *m_listaModel;
    PhotoIconButton *m_foto;
    DateFieldTile *m_data;
    TimeFieldTile *m_ora;
    QLineEdit *m_giorni;
    QLabel *m_giorniErrore;
    QWidget *m_anteprima;
    QLabel *m_anteprimaTesto;
    QWidget *m_usoBox;
    QCheckBox *m_usaSwitch;
    QLabel *m_restano;
    QWidget *m_quantiBox;
    QLineEdit *m_quanti;
    QLabel *m_quantiUnita;
    QLabel *m_quantiErrore;
    QToolButton *m_meno;
    QToolButton *m_piu;
    QLabel *m_copieTesto;
    QLineEdit *m_note;
    RigaErrore *m_errore;
    BottoniSalva m_bottoni;
};

} // namespace haccp
