/*
 * Sends a label either to a NIIMBOT printer through NiimbotService or to the server's print
 * endpoints, depending on the NIIMBOT flag kept in auth storage. The static helpers shape the same
 * fields two ways: text lines plus optional QR data for the printer, or a JSON body for the API.
 */
#include "features/printer/label_printer.h"

#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/state/state_scope.h"
#include "features/printer/niimbot/niimbot_service.h"

namespace haccp {

bool LabelPrinter::niimbotActive() const
{
    return m_scope.authStorage().niimbotEnabled();
}

NiimbotLabelContent LabelPrinter::lotQrContent(const LotQrLabelFields &label)
{
    // Absent or all-blank notes add no line; otherwise they are trimmed.
    const QString notes = label.notes.value_or(QString()).trimmed();
    // The label prints as the product name over lines such as "Lotto: …", "Scad: …", "Prod: …",
    // with the QR data passed along.
    QStringList lines = {QStringLiteral("Lotto: ") + label.lotCode, QStringLiteral("Scad: ") + label.expiryDate,
                         QStringLiteral("Prod: ") + label.prepDate};
    if (!notes.isEmpty())
        lines.append(QStringLiteral("Note: ") + notes);
    return {label.productName, lines, label.qrData};
}

QJsonObject LabelPrinter::lotQrBody(const LotQrLabelFields &label)
{
    const QString notes = label.notes.value_or(QString()).trimmed();
    // The batch code goes to the server only; the printer content has no line for it.
    QJsonObject body{
        {QStringLiteral("product_name"), label.productName}, {QStringLiteral("lot_code"), label.lotCode},
        {QStringLiteral("qr_data"), label.qrData},           {QStringLiteral("expiry_date"), label.expiryDate},
        {QStringLiteral("batch_code"), label.batchCode},     {QStringLiteral("prep_date"), label.prepDate},
    };
    if (!notes.isEmpty())
        body.insert(QStringLiteral("notes"), notes);
    // Copies go in the body here; the printer path passes them to printLabel instead.
    body.insert(QStringLiteral("copies"), label.copies);
    return body;
}

NiimbotLabelContent LabelPrinter::customContent(const QString &title, const QString &body)
{
    QStringList lines;
    // Each line is trimmed and blank ones dropped: "Uno\n\n  Due " gives the lines "Uno" and
    // "Due", with no QR.
    for (const QString &piece : body.split(u'\n')) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return {title, lines, std::nullopt};
}

QCoro::Task<> LabelPrinter::printLotQr(LotQrLabelFields label)
{
    // Named locals: g++ 12 mishandles temporaries among a co_await's call arguments.
    if (m_scope.authStorage().niimbotEnabled()) {
        NiimbotLabelContent content = lotQrContent(label);
        co_await NiimbotService::forScope(m_scope).printLabel(std::move(content), label.copies);
        co_return;
    }
    // Without NIIMBOT the printing is left to the server's lot-QR endpoint.
    const auto api = m_scope.haccpApi();
    QJsonObject request = lotQrBody(label);
    co_await api->printLabelLotQr(std::move(request));
}

QCoro::Task<> LabelPrinter::printCustom(QString title, QString body, int copies)
{
    if (niimbotActive()) {
        NiimbotLabelContent content = customContent(title, body);
        co_await NiimbotService::forScope(m_scope).printLabel(std::move(content), copies);
        co_return;
    }
    const auto api = m_scope.haccpApi();
    QJsonObject request;
    // The server gets the body text as given, untrimmed and with its blank lines, unlike the
    // NIIMBOT path.
    request.insert(QStringLiteral("title"), title);
    request.insert(QStringLiteral("body"), body);
    request.insert(QStringLiteral("copies"), copies);
    co_await api->printLabelCustom(request);
}

} // namespace haccp
