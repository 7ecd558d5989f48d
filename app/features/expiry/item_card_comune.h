#pragma once

#include "models/stock.h"

#include <QDate>
#include <QString>
#include <optional>

// Small readings shared by the product cards' texts, painting and actions.

namespace haccp::schede {

inline QString giorno(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

inline QString pulito(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

inline bool attivo(const ExpiryItem &item)
{
    return item.status == QLatin1String("active");
}

} // namespace haccp::schede
