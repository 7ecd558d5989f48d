#include "core/constants/guide.h"

namespace haccp {

const QStringList &guideSlugs()
{
    static const QStringList slugs{
        QStringLiteral("primi-passi"),   QStringLiteral("home"),          QStringLiteral("pulizie"),
        QStringLiteral("temperature"),   QStringLiteral("tracciabilita"), QStringLiteral("prodotti"),
        QStringLiteral("processi"),      QStringLiteral("ricevimento"),   QStringLiteral("merce"),
        QStringLiteral("cosa-cucino"),   QStringLiteral("non-conformita"), QStringLiteral("storico"),
        QStringLiteral("documenti"),     QStringLiteral("voce"),          QStringLiteral("configurazione"),
        QStringLiteral("configurazione-2"), QStringLiteral("utenti"),
    };
    return slugs;
}

} // namespace haccp
