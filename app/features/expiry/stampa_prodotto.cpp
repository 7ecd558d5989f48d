/*
 * Builds QR addresses and label data for a stock product and prints its labels.
 * stampaEtichettaProdotto chooses the route when called: with NIIMBOT enabled in AuthStorage it
 * fills LotQrLabelFields and prints through LabelPrinter; otherwise it posts the JSON built by
 * corpoEtichettaProdotto to the backend. Both routes print the scope clock's today as the
 * preparation date.
 */
#include "features/expiry/stampa_prodotto.h"

#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/state/state_scope.h"
#include "features/printer/label_printer.h"

namespace haccp {

namespace {

// Day, month and year, zero-padded and separated by slashes.
QString giorno(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// Plain concatenation: the base is joined as given, with no slash added or removed.
QString indirizzoQrProdotto(const QString &serverBase, const QString &token)
{
    return serverBase + QStringLiteral("/api/haccp/expiry-items/qr/") + token;
}

QString indirizzoQrLotto(const QString &serverBase, const QString &token)
{
    return serverBase + QStringLiteral("/api/haccp/lots/qr/") + token;
}

QJsonObject corpoEtichettaProdotto(const ExpiryItem &item, const std::optional<QString> &indirizzo, const QDate &oggi,
                                   int copie)
{
    // Missing optional fields are sent as empty strings rather than left out.
    QJsonObject body{
        {QStringLiteral("product_name"), item.productName},
        {QStringLiteral("product_type"), item.productType},
        {QStringLiteral("batch_code"), item.batchCode.value_or(QString())},
        {QStringLiteral("expiry_date"), giorno(item.expiryDate)},
        {QStringLiteral("production_date"), item.productionDate ? giorno(*item.productionDate) : QString()},
        {QStringLiteral("prep_date"), giorno(oggi)},
        {QStringLiteral("quantity"), copie},
        {QStringLiteral("notes"), item.notes.value_or(QString())},
    };
    // qr_data is the only key omitted when absent.
    if (indirizzo)
        body.insert(QStringLiteral("qr_data"), *indirizzo);
    return body;
}

QCoro::Task<> stampaEtichettaProdotto(StateScope &scope, ExpiryItem item, int copie)
{
    AuthStorage &storage = scope.authStorage();
    std::optional<QString> indirizzo;
    // A QR address is made only for a non-empty token; otherwise the NIIMBOT label gets an empty
    // QR text.
    if (item.qrToken && !item.qrToken->isEmpty())
        indirizzo = indirizzoQrProdotto(storage.serverBase(), *item.qrToken);
    const QDate oggi = scope.clock().now().date();
    // The setting is read at each call, so changing it affects the next print.
    if (storage.niimbotEnabled()) {
        LotQrLabelFields label;
        label.productName = item.productName;
        label.lotCode = item.batchCode.value_or(QString());
        // The lot code and batch code both come from the item's batch code.
        label.batchCode = label.lotCode;
        label.expiryDate = giorno(item.expiryDate);
        label.prepDate = giorno(oggi);
        label.qrData = indirizzo.value_or(QString());
        label.notes = item.notes;
        label.copies = copie;
        // Named locals: g++ 12 mishandles temporaries in a co_await expression.
        LabelPrinter printer(scope);
        co_await printer.printLotQr(std::move(label));
        co_return;
    }
    const auto api = scope.haccpApi();
    QJsonObject body = corpoEtichettaProdotto(item, indirizzo, oggi, copie);
    co_await api->printLabelExpiry(std::move(body));
}

} // namespace haccp
