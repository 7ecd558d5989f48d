/*
 * Lists the application's eight areas in drawer order, built once as a static, and finds one by
 * its key.
 */
#include "core/constants/moduli.h"

namespace haccp {

const QList<Modulo> &moduli()
{
    static const QList<Modulo> list = {
        {QStringLiteral("pulizie"), QStringLiteral("Pulizie"), QStringLiteral("/checklist"), QStringLiteral("checklist")},
        {QStringLiteral("olio"), QStringLiteral("Olio di frittura"), QStringLiteral("/olio"), QStringLiteral("oil_barrel_outlined")},
        {QStringLiteral("temperature"), QStringLiteral("Temperature"), QStringLiteral("/temperature"), QStringLiteral("thermostat")},
        {QStringLiteral("tracciabilita"), QStringLiteral("Tracciabilità"), QStringLiteral("/expiry"), QStringLiteral("inventory_2")},
        {QStringLiteral("merce"), QStringLiteral("Merce"), QStringLiteral("/merce"), QStringLiteral("local_shipping_outlined")},
        {QStringLiteral("cucina"), QStringLiteral("Cosa cucino"), QStringLiteral("/cosa-cucino"), QStringLiteral("restaurant_menu")},
        {QStringLiteral("storico"), QStringLiteral("Registri e storico"), QStringLiteral("/history"), QStringLiteral("history")},
        {QStringLiteral("documenti"), QStringLiteral("Documenti HACCP"), QStringLiteral("/documents"), QStringLiteral("folder")},
    };
    return list;
}

// Returns a copy of the first area whose key matches exactly, or nothing for an unknown key.
std::optional<Modulo> moduloDaChiave(const QString &chiave)
{
    for (const auto &m : moduli()) {
        if (m.chiave == chiave)
            return m;
    }
    return std::nullopt;
}

} // namespace haccp
