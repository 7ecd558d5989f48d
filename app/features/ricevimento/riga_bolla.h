#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace haccp {

// One line of a delivery note, as the goods-receiving screen and the voice assistant hand it on.
struct RigaBolla {
    // The line as written on the note; empty when dictated.
    QString testoOriginale;
    QString prodotto;
    QString quantita;
    QString unita;
    QString pezzi;
    QString lotto;
    std::optional<QDate> scadenza;
    // Return reason ("danneggiato", "temperatura", "scadenza", "etichetta", "altro"); empty when kept.
    QString reso;
    QString notaReso;
    bool spuntata = false;

    bool operator==(const RigaBolla &) const = default;
};

} // namespace haccp
