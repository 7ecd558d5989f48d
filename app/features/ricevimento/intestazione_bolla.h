#pragma once

#include <QString>

namespace haccp {

// Reads who sent a delivery note: company names made comparable, Italian VAT numbers cleaned
// and checked.
class LettoreIntestazione {
public:
    LettoreIntestazione() = delete;

    // Lower case, without company forms (srl, spa, snc, sas, "& c.", coop, ditta, ...), punctuation
    // and doubled blanks: "Rossi & C. S.n.c." and "ROSSI SNC" both give "rossi".
    [[nodiscard]] static QString normalizzaNome(const QString &testo);
    // Upper case, letters and digits only, without a leading "IT".
    [[nodiscard]] static QString pulisciPartitaIva(const QString &testo);
    // Eleven digits once cleaned, the last one the check digit of the first ten.
    [[nodiscard]] static bool partitaIvaCoerente(const QString &testo);
};

} // namespace haccp
