#pragma once

#include "features/voce/comando_vocale.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The words the voice assistant says: which recording asks a question, and the pieces of the
// sentences it builds.

namespace haccp {

// The questions the voice sheet asks, in the order of the conversation's tables.
enum class Domanda {
    cosa,
    prodotto,
    quale,
    scadenza,
    etichette,
    quanti,
    ciclo,
    temperatura,
    destinazione,
    ricetta,
    conferma,
};

// The recording that asks the question ("voce/" + name + ".mp3" among the assets).
[[nodiscard]] QString audioDi(Domanda domanda, std::optional<TipoComando> tipo);
[[nodiscard]] QString percorsoAudio(const QString &nome);

// "a", "a e b", "a, b e c".
[[nodiscard]] QString elenco(const QStringList &testi);
// The unit spoken in the plural: "kg" "chili"; a unit without a spoken form stays as it is.
[[nodiscard]] QString unitaAVoce(const QString &unita);
// "1 chilo", "2,5 chili": exactly 1 in the singular.
[[nodiscard]] QString quantitaAVoce(const QString &unita, double quantita);
// A date as spoken: "martedì 10 marzo".
[[nodiscard]] QString quando(QDate data);

} // namespace haccp
