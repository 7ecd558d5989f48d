// The ZIP module (QuaZip): unpacking a package.
#include "core/platform/moduli.h"
#include "core/utils/zip_package.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <quazip.h>
#include <quazipfile.h>

namespace haccp {

namespace {

// Works in two passes. The first collects every entry name and its safe relative path, and it
// throws on the first unsafe name before any file is written. The second creates the folders and
// writes the files.
QStringList estrai(const QString &zipPath, const QString &folder)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        throw ZipError(QStringLiteral("Pacchetto ZIP non leggibile (codice %1)").arg(zip.getZipError()));

    // Every name is judged before anything is written.
    struct Entry {
        QString name;
        QString relative;
    };
    QList<Entry> entries;
    // The loop stops on false both at the archive's end and on an error; the zip error checked
    // after the loop tells these two cases apart. An empty archive gives no entries.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        const auto relative = safeEntryPath(name);
        if (!relative)
            throw ZipError(QStringLiteral("Pacchetto rifiutato: il file \"%1\" uscirebbe dalla cartella di installazione").arg(name));
        entries.append({name, *relative});
    }
    if (zip.getZipError() != 0)
        throw ZipError(QStringLiteral("Pacchetto ZIP non leggibile (codice %1)").arg(zip.getZipError()));

    const QDir root(folder);
    QStringList written;
    for (const Entry &entry : std::as_const(entries)) {
        // A name that ends in a separator is a folder: it is only created, and no data is read for
        // it.
        if (entry.name.endsWith(u'/') || entry.name.endsWith(u'\\')) {
            if (!root.mkpath(entry.relative))
                throw ZipError(QStringLiteral("Impossibile creare la cartella %1").arg(entry.relative));
            continue;
        }
        const QString target = root.filePath(entry.relative);
        // Creates the entry's parent folder first: "a/b/c.txt" needs "a/b", and a bare "c.txt"
        // gives ".", which is the root itself.
        if (!root.mkpath(QFileInfo(entry.relative).path()))
            throw ZipError(QStringLiteral("Impossibile creare la cartella di %1").arg(entry.relative));
        // The entry is found again by its stored name, matched case-sensitively, because the first
        // pass has moved past it.
        if (!zip.setCurrentFile(entry.name, QuaZip::csSensitive))
            throw ZipError(QStringLiteral("Pacchetto ZIP non leggibile: %1").arg(entry.name));
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            throw ZipError(QStringLiteral("Pacchetto ZIP non leggibile: %1").arg(entry.name));
        // QSaveFile writes to a temporary file and replaces the target only on commit. A failed
        // entry therefore leaves the target as it was, but entries written before it stay on disk.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw ZipError(QStringLiteral("Impossibile scrivere %1: %2").arg(entry.relative, out.errorString()));
        char buffer[64 * 1024];
        qint64 read = 0;
        // read() returns 0 at the entry's end and -1 on an error, and the check after close reads
        // that final value.
        while ((read = in.read(buffer, sizeof buffer)) > 0) {
            if (out.write(buffer, read) != read)
                throw ZipError(QStringLiteral("Impossibile scrivere %1: %2").arg(entry.relative, out.errorString()));
        }
        in.close();
        // A damaged entry shows as a read failure or a wrong checksum once it is read to the end.
        if (read < 0 || in.getZipError() != 0)
            throw ZipError(QStringLiteral("Pacchetto ZIP danneggiato: %1").arg(entry.name));
        if (!out.commit())
            throw ZipError(QStringLiteral("Impossibile scrivere %1: %2").arg(entry.relative, out.errorString()));
        written.append(target);
    }
    return written;
}

} // namespace

} // namespace haccp

// Unwraps the two pointers and forwards them. Any ZipError thrown by estrai reaches
// extractPackage's caller.
HACCP_MODULE_EXPORT QStringList haccp_estrai_pacchetto(const QString *zipPath, const QString *folder)
{
    return haccp::estrai(*zipPath, *folder);
}
