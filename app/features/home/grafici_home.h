#pragma once

#include "core/theme/app_theme.h"
#include "widgets/barre_giorni.h"
#include "widgets/scheda_cliccabile.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace haccp {

// The sums behind the home dashboard's charts, apart from the widgets that draw them.
namespace grafici {

// "5/3": day and month without leading zeros; empty for no date.
[[nodiscard]] QString breve(const std::optional<QDate> &giorno);
// A number from a number or a numeric text (decimal point or comma); none otherwise.
[[nodiscard]] std::optional<double> decimale(const QJsonValue &value);
// A count from a number or a numeric text; 0 otherwise.
[[nodiscard]] qint64 intero(const QJsonValue &value);

// The share of the day's tasks done, 0 for a day with none.
[[nodiscard]] double percentuale(qint64 totali, qint64 fatte);
// The 7-day completion bars of the dashboard's "settimana".
[[nodiscard]] DatiBarre barreSettimana(const QJsonArray &settimana, const ThemeColors &colori);

// The average closing time of the problems of the last 30 days: "< 1 ora", "3 ore", "2 giorni", "—".
[[nodiscard]] QString mediaChiusura(const QJsonValue &chiusi, const QJsonValue &oreMedie);
// The problems born in the fortnight: the sum of every day's alarms and non-conformities.
[[nodiscard]] qint64 totaleProblemi(const QJsonArray &perGiorno);
[[nodiscard]] DatiBarre barreProblemi(const QJsonArray &perGiorno, const ThemeColors &colori);

// A fridge's limits band on a scale with room either side.
struct Banda {
    double lo = 0;
    double hi = 0;
    double da = 0;  // the scale's lower end
    double a = 0;   // the scale's upper end
};
[[nodiscard]] Banda banda(std::optional<double> min, std::optional<double> max);
// Where a value falls on the band's scale, 0..1.
[[nodiscard]] double posizione(const Banda &banda, double valore);

// One fridge row of the dashboard, as shown.
struct StatoFrigo {
    enum class Colore { Muted, Success, Danger };
    QString nome;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> lettura;
    bool fuori = false;
    Colore colore = Colore::Muted;
    QString limiti;     // "da 0 a 4 °C" or "senza limiti"
    QString valore;     // "3,5 °C" or "—"
    QString quando;     // "fuori limite", "alle 08:05", "il 4/3" or "non misurato"
};
// The reading's time is read in local time: an instant with "Z" or an offset is converted first.
[[nodiscard]] StatoFrigo statoFrigo(const QJsonObject &frigo, const QDateTime &adesso);

} // namespace grafici

// The 7-day completion chart inside the progress card.
class GraficoSettimana : public QWidget {
    Q_OBJECT
public:
    explicit GraficoSettimana(const QJsonArray &settimana, QWidget *parent = nullptr);
};

// The 14-day problems card: born, open now and the average closing time, the bars and a legend.
class GraficoProblemi : public QFrame {
    Q_OBJECT
public:
    GraficoProblemi(const QJsonObject &problemi, std::optional<qint64> apertiAdesso, QWidget *parent = nullptr);
};

// The fridges card: the last reading of each against its limits; a tap goes to the temperatures.
class FrigoAdesso : public SchedaCliccabile {
public:
    FrigoAdesso(const QJsonArray &frigo, const QDateTime &adesso, QWidget *parent = nullptr);
};

} // namespace haccp
