#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace haccp {

// One line of a delivery note, as the goods-receiving screen and the voice assistant hand it on.
struct RigaBolla {
    // The line as written on the note; "(aggiunta a mano)" for a line added by hand, empty when dictated.
    QString testoOriginale;
    QString prodotto;
    // As typed (a decimal comma is allowed); empty when none.
    QString quantita;
    QString unita;
    // Pieces in each pack; may be blank.
    QString pezzi;
    QString lotto;
    std::optional<QDate> scadenza;
    // Ticked to be tracked; the caller passes only the lines it registers, so it never travels.
    bool spuntata = false;
    // Return reason ("danneggiato", "temperatura", "scadenza", "etichetta", "altro"); empty when kept.
    QString reso;
    QString notaReso;

    // The line object of a delivery note: "pezzi" only when not blank (trimmed), "scadenza" only
    // when set, "reso" and "nota_reso" only for a returned line.
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const RigaBolla &) const = default;
};

} // namespace haccp
