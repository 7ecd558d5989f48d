#pragma once

#include "core/utils/valori.h"
#include "models/haccp.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The rules of the temperature screens that do not depend on widgets.
namespace haccp::temperatura {

// Strictly below the lower limit or strictly above the upper one; a missing limit is never crossed.
[[nodiscard]] bool fuoriLimite(const TemperaturePoint &point, double value);

// For each point, the reading of today with the greatest time of day; an equal time later in the
// list does not replace the one kept.
[[nodiscard]] QHash<qint64, TemperatureLog> ultimePerPunto(const QList<TemperatureLog> &logs);

// Columns of the grid of cards for the width available.
[[nodiscard]] int colonne(int width);

// The number readers shared with the alarm dialog.
using haccp::cambiaSegno;
using haccp::leggiValore;
using haccp::testoId;

// Trimmed text empty, "-" or "+".
[[nodiscard]] bool campoVuoto(const QString &text);

// A point whose upper limit is below zero: its field starts with "-", which its readings keep.
[[nodiscard]] bool congelatore(const TemperaturePoint &point);

// The agenda chip of a card.
enum class StatoChip { Nessuno, FuoriLimite, FattoOggi, InRitardo, DaFare };
// Today's temperature checks by point id (as text); a later item of the same point replaces an
// earlier one. Built once per agenda, so that every card looks its point up in constant time.
using IndiceAgenda = QHash<QString, QJsonObject>;
[[nodiscard]] IndiceAgenda indiceAgenda(const QList<QJsonObject> &oggi);
[[nodiscard]] StatoChip chipAgenda(const IndiceAgenda &oggi, const TemperaturePoint &point,
                                   const std::optional<TemperatureLog> &latest, const QDateTime &now);
[[nodiscard]] StatoChip chipAgenda(const QList<QJsonObject> &oggi, const TemperaturePoint &point,
                                   const std::optional<TemperatureLog> &latest, const QDateTime &now);
[[nodiscard]] QString testoChip(StatoChip chip);

// The figures of the day's summary.
struct Sintesi {
    int controlli = 0; // today's temperature checks
    int fatti = 0;
    int inRitardo = 0;
    int arretrati = 0; // overdue temperature checks
    int allarmi = 0;
    [[nodiscard]] bool tuttoFatto() const { return fatti == controlli && arretrati == 0; }
    [[nodiscard]] bool visibile() const { return controlli > 0 || arretrati > 0; }
    [[nodiscard]] QString primaRiga() const;
    // Empty when not shown.
    [[nodiscard]] QString secondaRiga() const;
};
[[nodiscard]] Sintesi contaSintesi(const QList<QJsonObject> &oggi, const QList<QJsonObject> &ritardi, int allarmi,
                                   const QDateTime &now);
[[nodiscard]] QList<QJsonObject> soloTemperature(const QList<QJsonObject> &tasks);

// The trend line's span: hi − lo, or 1 when that is below 0.5.
[[nodiscard]] double spanFilo(const QList<double> &values);

} // namespace haccp::temperatura
