#include "core/utils/zip_package.h"

#include "core/platform/moduli.h"

#include <QDir>

namespace haccp {

std::optional<QString> safeEntryPath(const QString &entryName)
{
    QString name = entryName;
    name.replace(u'\\', u'/');
    // Absolute, a drive ("C:x"), or an NTFS stream ("a.exe:s"): all outside a plain folder path.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u':'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(name);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean.startsWith(QLatin1String("../")) || clean == QLatin1String(".."))
        return std::nullopt;
    return clean;
}

QStringList extractPackage(const QString &zipPath, const QString &folder)
{
    // QuaZip loads with the first package, not with the program.
    using Estrai = QStringList(const QString *, const QString *);
    auto *estrai = moduleFunction<Estrai>("haccp_zip", "haccp_estrai_pacchetto");
    if (!estrai)
        throw ZipError(QStringLiteral("Pacchetti ZIP non disponibili: installazione incompleta"));
    return estrai(&zipPath, &folder);
}

} // namespace haccp
