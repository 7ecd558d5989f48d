#pragma once

#include "features/printer/niimbot/niimbot_label.h"

#include <QJsonObject>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class StateScope;

// A lot label with a QR code; dates arrive formatted and travel unchanged.
struct LotQrLabelFields {
    QString productName;
    QString lotCode;
    QString batchCode;
    QString expiryDate;
    QString prepDate;
    QString qrData;
    std::optional<QString> notes;
    int copies = 1;
};

// The one way screens print a label. At every call it reads `niimbot_enabled`: on, the label goes
// to the NIIMBOT printer service; off or absent, its fields go to the backend, whose print job
// reaches the venue's network printer. Keeps no state; failures reach the caller unchanged.
class LabelPrinter {
public:
    explicit LabelPrinter(StateScope &scope) : m_scope(scope) {}

    [[nodiscard]] bool niimbotActive() const;
    QCoro::Task<> printLotQr(LotQrLabelFields label);
    // `body`: lines separated by "\n".
    QCoro::Task<> printCustom(QString title, QString body, int copies);

    [[nodiscard]] static NiimbotLabelContent lotQrContent(const LotQrLabelFields &label);
    [[nodiscard]] static QJsonObject lotQrBody(const LotQrLabelFields &label);
    [[nodiscard]] static NiimbotLabelContent customContent(const QString &title, const QString &body);

private:
    StateScope &m_scope;
};

} // namespace haccp
