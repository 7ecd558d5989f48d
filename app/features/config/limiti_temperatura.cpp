/*
 * Formats an optional temperature limit, showing a dash for none, non-finite values or magnitudes
 * of 999 and above.
 */
#include "features/config/limiti_temperatura.h"

#include "core/utils/formato.h"

#include <cmath>

namespace haccp {

QString limiteTemperatura(std::optional<double> limit)
{
    if (!limit || !std::isfinite(*limit) || std::abs(*limit) >= 999)
        return QStringLiteral("—");
    return Formato::temperatura(*limit);
}

} // namespace haccp
