#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The records of what is in stock: products and preparations with their expiry, their lots,
// process labels and their default validity, the venue's recipes and the ingredient catalogue.
// Every fromJson throws ParseError when a value has the wrong kind.
namespace haccp {

// True when the unit counts in pieces: anything but exactly "kg", "g", "l" or "ml", also none.
[[nodiscard]] bool unitaAPezzi(const std::optional<QString> &unit);
// True when such a quantity is used a part at a time (the user says how much) rather than whole:
// a positive quantity other than 1, or exactly 1 of a measured unit.
[[nodiscard]] bool usoAPartiDi(const std::optional<double> &quantity, const std::optional<QString> &unit);

// A product ("finito", as bought) or preparation ("lavorato") in stock.
struct ExpiryItem {
    qint64 id = 0;
    QString productName;
    QString productType = QStringLiteral("finito");
    std::optional<QString> batchCode;
    std::optional<QDate> productionDate;
    QDate expiryDate;
    std::optional<QString> ingredientsText;
    std::optional<QString> photoUrl; // relative to the server base address, or a full address
    std::optional<QString> notes;
    QString status = QStringLiteral("active"); // "active", "consumed", "expired", "removed"
    QDateTime createdAt;                       // as read, not converted
    std::optional<QString> qrToken;
    qint64 fractionsCount = 0;
    bool isFraction = false;
    std::optional<QString> parentProductName;
    std::optional<double> lotQuantita;
    std::optional<double> lotResiduo;
    std::optional<QString> lotUnita;
    qint64 porzioniAttive = 0;
    std::optional<qint64> parentItemId;
    std::optional<QString> fornitoreNome;

    static ExpiryItem fromJson(const QJsonObject &json);

    // Calendar days from `today` (local) to the expiry: 0 on the day, -1 the day after.
    [[nodiscard]] qint64 daysToExpiry(const QDate &today) const;
    [[nodiscard]] bool usoAParti() const { return usoAPartiDi(lotResiduo, lotUnita); }
    // Consumed by being divided into portions, which remain.
    [[nodiscard]] bool diviso() const;
    // Consumed by being split into fractions or portions.
    [[nodiscard]] bool frazionato() const;

    bool operator==(const ExpiryItem &) const = default;
};

// A lot of a stock item; lots form a tree through their parent lot.
struct Lot {
    qint64 id = 0;
    qint64 expiryItemId = 0;
    std::optional<qint64> parentLotId;
    QString lotCode;
    std::optional<double> quantity;
    std::optional<double> residuo; // the quantity when the answer has no residue
    QString unit = QStringLiteral("pz");
    QString qrToken;
    std::optional<QString> notes;
    std::optional<QDate> expiryDate;
    std::optional<QString> itemStatus;

    static Lot fromJson(const QJsonObject &json);
    bool operator==(const Lot &) const = default;
};

// A process label: an opened pack, a thawing or a blast chilling.
struct QuickLabel {
    qint64 id = 0;
    QString type = QStringLiteral("apertura"); // "apertura", "scongelamento", "abbattitura"
    QString name;
    QDateTime startDate; // local time
    QDate expiryDate;
    std::optional<QString> notes;
    QString status = QStringLiteral("active"); // "active", "consumed", "removed"
    // The stock item the label came from.
    std::optional<QString> origineNome;
    std::optional<QString> origineLotto; // none when blank
    std::optional<QString> origineQr;

    static QuickLabel fromJson(const QJsonObject &json);
    bool operator==(const QuickLabel &) const = default;
};

// A label name with its default validity, for one label type.
struct QuickLabelDefault {
    QString name;
    qint64 days = 0;

    static QuickLabelDefault fromJson(const QJsonObject &json);
    bool operator==(const QuickLabelDefault &) const = default;
};

// An ingredient of a recipe or of the ingredient catalogue.
struct RecipeIngredient {
    QString name;
    std::optional<QString> allergen;
    std::optional<qint64> defaultDays; // catalogue entries

    static RecipeIngredient fromJson(const QJsonObject &json);
    // "name", and "allergen" only when there is one.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const RecipeIngredient &) const = default;
};

// A recipe of the venue.
struct Recipe {
    qint64 id = 0;
    QString name;
    std::optional<QString> description;
    QString productType = QStringLiteral("lavorato");
    std::optional<qint64> defaultExpiryDays;
    bool isActive = true;
    QList<RecipeIngredient> ingredients;

    static Recipe fromJson(const QJsonObject &json);
    bool operator==(const Recipe &) const = default;
};

} // namespace haccp
