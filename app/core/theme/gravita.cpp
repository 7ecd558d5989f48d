/*
 * Turns a severity string into its Italian label and a colour of the theme in force where
 * `context` is shown. Matching is exact and case-sensitive, so "Alta", an empty string or any
 * unknown value all fall through to "Media" and the warning colour.
 */
#include "core/theme/gravita.h"

#include "core/theme/app_theme.h"

namespace haccp {

QString etichettaGravita(const QString &severity)
{
    if (severity == QLatin1String("critica"))
        return QStringLiteral("Critica");
    if (severity == QLatin1String("alta"))
        return QStringLiteral("Alta");
    if (severity == QLatin1String("bassa"))
        return QStringLiteral("Bassa");
    return QStringLiteral("Media");
}

QColor coloreGravita(const QWidget *context, const QString &severity)
{
    // "critica" and "alta" share one colour and differ only in their label.
    if (severity == QLatin1String("critica") || severity == QLatin1String("alta"))
        return dangerOf(context);
    if (severity == QLatin1String("bassa"))
        return mutedOf(context);
    return warningOf(context);
}

} // namespace haccp
