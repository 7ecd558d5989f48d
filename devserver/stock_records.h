#pragma once

#include "daily_records.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What the routes of the stock share: stock items with what is left of them, their lots and QR
// tokens, process labels, the links between preparations and what they were made with, and the
// print requests the venue's network printer received.
namespace devserver::stock {

inline const QString kItems = daily::kStock;
inline const QString kLots = QStringLiteral("lots");
inline const QString kLabels = QStringLiteral("quick_labels");
inline const QString kLabelDefaults = QStringLiteral("quick_label_defaults");
inline const QString kProcessi = QStringLiteral("processi");
inline const QString kIngredients = QStringLiteral("ingredients");
inline const QString kRecipes = QStringLiteral("recipes");
// One row per ingredient used by a preparation: "prodotto_id" made with "fonte_tipo"/"fonte_id".
inline const QString kProduzione = QStringLiteral("produzione");
inline const QString kSuppliers = QStringLiteral("fornitori");
inline const QString kPrinterConfig = QStringLiteral("printer_config");
inline const QString kPrintRequests = QStringLiteral("print_requests");

// 128 random bits in URL-safe base64 without padding.
[[nodiscard]] QString newQrToken();

// The row's token, given one first when it has none (rows loaded from demo data).
QString tokenOf(Store &store, const QString &table, QJsonObject &row);

// ---- stock items ----

[[nodiscard]] bool isActive(const QJsonObject &row);
// Days from today to the row's "expiry_date"; none without a date.
[[nodiscard]] std::optional<qint64> daysLeft(const Store &store, const QJsonObject &row);
// The item as the client reads it, with its counts, supplier's name and token.
[[nodiscard]] QJsonObject itemJson(Store &store, qint64 envId, QJsonObject row);
[[nodiscard]] std::optional<QJsonObject> itemWithToken(Store &store, qint64 envId, const QString &token);

// Takes `quantity` off what is left of an active item; an item without a known residue, or
// whose residue reaches 0, is used up. Returns an error reply when the item is not active or
// the quantity is not positive or more than what is left.
struct Use {
    double residuo = 0;
    bool finito = false;
    QString unita;
};
[[nodiscard]] std::optional<Reply> checkUse(const QJsonObject &item, std::optional<double> quantity);
Use applyUse(Store &store, const QJsonObject &item, std::optional<double> quantity, const QString &by);

// Marks the item (and, when asked, its active parts) removed, with a non-conformity when asked.
void removeItem(Store &store, qint64 envId, const QJsonObject &item, const QString &reason, const QString &notes,
                bool cascade, bool createNc, const QString &by);

// ---- lots ----

[[nodiscard]] std::optional<QJsonObject> rootLotOf(Store &store, qint64 envId, qint64 itemId);
// The lot with what is left of its item and the item's names, dates and state.
[[nodiscard]] QJsonObject lotJson(Store &store, qint64 envId, QJsonObject lot);
// The short form of "chain" and "children" entries.
[[nodiscard]] QJsonObject lotEntry(Store &store, qint64 envId, const QJsonObject &lot);
[[nodiscard]] QJsonObject itemEntry(const QJsonObject &item);

// ---- labels ----

[[nodiscard]] QJsonObject labelJson(QJsonObject row);

// ---- shared ----

[[nodiscard]] bool isRemovalReason(const QString &reason);
// Opens a non-conformity of the venue; returns its id.
qint64 openNonConformita(Store &store, qint64 envId, const QString &title, const QString &description,
                         const QString &severity, const QString &by);
// A number (not text), or none.
[[nodiscard]] std::optional<double> numberOf(const QJsonValue &value);

// ---- the network printer, for tests ----

// Every request the printer received, oldest first: "kind" ("lot-qr", "custom", "expiry",
// "set-printer-network", "calibrate"), "body" as sent and "environment_id".
[[nodiscard]] QList<QJsonObject> printRequests(Store &store);
// A printer told it is disconnected answers every request with 409 "STAMPANTE_SCOLLEGATA".
void setPrinterConnected(Store &store, qint64 envId, bool connected);

} // namespace devserver::stock
