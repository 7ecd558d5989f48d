/*
 * Reads typed numbers, flips their sign, and turns JSON ids into text.
 */
#include "core/utils/valori.h"

#include <cmath>

namespace haccp {

std::optional<double> leggiValore(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString cambiaSegno(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(u'-') ? t.mid(1) : QStringLiteral("-") + t;
}

QString testoId(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole doubles below 9e15, where every integer is exact in a double, print without a
        // decimal part: 7.0 gives "7", while 7.5 gives "7.5".
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    return value.toString();
}

} // namespace haccp
