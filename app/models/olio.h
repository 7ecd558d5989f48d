#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The frying-oil records: fryers, the oil register and the venue's state.
namespace haccp {

// A fryer.
struct Friggitrice {
    qint64 id = 0;
    QString nome;
    QString tipoOlio;
    std::optional<double> litri;
    // The cleaning template whose tick records an oil change, and the item of it that does
    // (empty: completing the whole cleaning).
    std::optional<qint64> templateId;
    QString voce;
    // The linked cleaning's title; none when not linked.
    std::optional<QString> pulizia;
    std::optional<QDateTime> ultimoCambioAt; // local time

    // Throws ParseError without a readable id.
    static Friggitrice fromJson(const QJsonObject &json);
    bool operator==(const Friggitrice &) const = default;
};

// An entry of the oil register: an oil change, or a pick-up of waste oil ("ritiro").
struct MovimentoOlio {
    qint64 id = 0;
    QString tipo = QStringLiteral("null");
    QDateTime createdAt; // local time
    std::optional<QString> friggitrice;
    QString tipoOlio;
    std::optional<double> litri;
    QString ditta;
    QString documento;
    QString fotoUrl;
    // Registered by ticking a cleaning checklist.
    bool daPulizia = false;
    QString operatorName;
    // A cancelled entry stays in the register.
    std::optional<QDateTime> annullatoAt; // local time
    QString annullatoDa;
    QString motivoAnnullamento;

    [[nodiscard]] bool ritiro() const { return tipo == QLatin1String("ritiro"); }
    [[nodiscard]] bool annullato() const { return annullatoAt.has_value(); }

    // Throws ParseError without a readable id; without a readable time it is dated `now`.
    static MovimentoOlio fromJson(const QJsonObject &json, const QDateTime &now = QDateTime::currentDateTime());
    bool operator==(const MovimentoOlio &) const = default;
};

// A cleaning template a fryer can be linked to.
struct PuliziaOlio {
    qint64 id = 0;
    QString titolo;
    QStringList voci;

    static PuliziaOlio fromJson(const QJsonObject &json);
    bool operator==(const PuliziaOlio &) const = default;
};

// The venue's frying oil: fryers, the register as the backend orders it, the cleanings a fryer
// can be linked to and the litres of used oil in the waste drum.
struct StatoOlio {
    QList<Friggitrice> friggitrici;
    QList<MovimentoOlio> movimenti;
    QList<PuliziaOlio> pulizie;
    double fustoLitri = 0;

    static StatoOlio fromJson(const QJsonObject &json, const QDateTime &now = QDateTime::currentDateTime());
    bool operator==(const StatoOlio &) const = default;
};

} // namespace haccp
