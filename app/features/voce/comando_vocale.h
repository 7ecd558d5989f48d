#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The Italian command grammar of the voice assistant and the readers of its spoken answers.
// Plain functions of the text (and of today's date, passed in by the caller from its clock):
// no state, no I/O.

namespace haccp {

enum class TipoComando {
    etichette,
    carica,
    usa,
    pulizia,
    apertura,
    scongelamento,
    abbattimento,
    fineAbbattimento,
    ricette,
};

// One spoken command as understood.
struct ComandoVocale {
    std::optional<TipoComando> tipo;
    // Product or item name with its first letter in upper case; "" when nothing is left.
    QString nome;
    // Already multiplied by the unit's factor.
    std::optional<double> quantita;
    QString unita = QStringLiteral("pz");
    // Only with the pack units ("casse", "cartoni", "conf", "buste").
    std::optional<int> pezziPerConfezione;
    std::optional<QDate> scadenza;
    // Upper case; "" when none.
    QString lotto;
    // A shelf life said as "N giorni", 0..365.
    std::optional<int> giorni;
    // End of a blast-chilling cycle only.
    std::optional<double> temperatura;
    QString destinazione;

    bool operator==(const ComandoVocale &) const = default;
};

[[nodiscard]] ComandoVocale capisciComando(const QString &frase, QDate oggi);

// "ventitré" 23, "duemilaventisei" 2026; none for anything else ("centouno", "mille").
[[nodiscard]] std::optional<int> numeroInLettere(const QString &parola);
// A shelf life "N giorni" (optionally after "dura", "vale", "per", ...), 0..365.
[[nodiscard]] std::optional<int> giorniDetti(const QString &testo);
// "meno 18", "18 sotto zero", "3,5 gradi"; -40..99.
[[nodiscard]] std::optional<double> leggiTemperatura(const QString &testo);
// "va in cella frigo" gives "Cella frigo".
[[nodiscard]] QString leggiDestinazione(const QString &testo);
// Whether the normalised text holds a unit word ("casse", "chili", "etti", ...) as a whole word.
[[nodiscard]] bool contieneUnita(const QString &testo);
// Units counted in packs, which may say how many pieces each holds.
[[nodiscard]] bool unitaConfezione(const QString &unita);

// Yes (true), no (false) or none; a no word wins over a yes word.
[[nodiscard]] std::optional<bool> leggiSiNo(const QString &risposta);
// A date, "N giorni" from today, or a bare day of the month (this month, else the next).
[[nodiscard]] std::optional<QDate> leggiData(const QString &risposta, QDate oggi);
[[nodiscard]] std::optional<double> leggiNumero(const QString &risposta);

struct QuantitaDetta {
    std::optional<int> pezziPerConfezione;
    std::optional<double> quantita;
    QString unita = QStringLiteral("pz");

    bool operator==(const QuantitaDetta &) const = default;
};
// The answer read as the details of a load command.
[[nodiscard]] QuantitaDetta leggiQuantita(const QString &risposta, QDate oggi);

// A row to choose by voice: `voce` is its own text, `titolo` the group it belongs to ("" for none).
struct RigaScelta {
    QString chiave;
    QString titolo;
    QString voce;
};
// The keys of the rows the answer names, in row order; "tutto"/"tutta la ..." chooses a whole
// group or every row. Empty when nothing fits.
[[nodiscard]] QStringList scegliPulizie(const QString &risposta, const QList<RigaScelta> &righe);
// The stem used to match spoken words: a word of 5 or more characters loses its last one.
[[nodiscard]] QString radice(const QString &parola);

// The inner steps, used by the readers and by tests.
namespace comando_vocale {

// Lower case, wake phrase removed, number words as digits, one blank at each end and between words.
[[nodiscard]] QString normalizza(const QString &testo);
// Digits with an optional decimal comma.
[[nodiscard]] double numero(const QString &testo);

struct DataEstratta {
    std::optional<QDate> data;
    // The text without the date expression and without the expiry words.
    QString testo;
};
[[nodiscard]] DataEstratta estraiData(const QString &testo, QDate oggi);
// What is left of a sentence, as a product name: outer stop words and a leading article dropped.
[[nodiscard]] QString nome(const QString &testo);

} // namespace comando_vocale

} // namespace haccp
