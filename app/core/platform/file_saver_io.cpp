#include "core/platform/file_saver_io.h"

#include "core/errors.h"
#include "core/platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QUrl>

namespace haccp {

namespace {

const QStringList kExecutableSuffixes{
    QStringLiteral("exe"),  QStringLiteral("bat"),  QStringLiteral("cmd"),  QStringLiteral("com"),
    QStringLiteral("scr"),  QStringLiteral("pif"),  QStringLiteral("cpl"),  QStringLiteral("msi"),
    QStringLiteral("msp"),  QStringLiteral("msc"),  QStringLiteral("ps1"),  QStringLiteral("psm1"),
    QStringLiteral("vbs"),  QStringLiteral("vbe"),  QStringLiteral("js"),   QStringLiteral("jse"),
    QStringLiteral("wsf"),  QStringLiteral("wsh"),  QStringLiteral("hta"),  QStringLiteral("lnk"),
    QStringLiteral("url"),  QStringLiteral("reg"),  QStringLiteral("jar"),  QStringLiteral("dll"),
    QStringLiteral("sys"),  QStringLiteral("appx"), QStringLiteral("msix"), QStringLiteral("application"),
    QStringLiteral("gadget"), QStringLiteral("inf"), QStringLiteral("sh"),  QStringLiteral("desktop"),
    QStringLiteral("appimage"), QStringLiteral("run"), QStringLiteral("py"), QStringLiteral("pl"),
};

// What the client lets the system open: no program, script or macro-enabled document. "log" is
// the client's own plain-text print log.
const QStringList kOpenableSuffixes{
    QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
    QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("txt"),
    QStringLiteral("csv"),  QStringLiteral("rtf"),  QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("odt"),
    QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("ods"),  QStringLiteral("ppt"),  QStringLiteral("pptx"),
    QStringLiteral("odp"),  QStringLiteral("log"),
};

// Beyond this many copies of one name something is wrong: better a clear error than a long search.
constexpr int kMaxCopies = 9999;

bool reservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³]|CONIN\\$|CONOUT\\$)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Windows reserves the device name also with any extension ("nul.txt").
    const QString stem = name.section(u'.', 0, 0).trimmed();
    return reserved.match(stem).hasMatch();
}

// Invalid UTF-16 (a surrogate without its partner) becomes U+FFFD, so every later step and the
// file system see the same characters.
QString validText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (c.isSurrogate()) {
            out.append(QChar::ReplacementCharacter);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Windows drops trailing dots and blanks (no-break spaces too) when it creates a file.
QString withoutTrailingDotsAndBlanks(QString name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    return name;
}

} // namespace

QString safeFileName(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QString last = validText(name).split(separators).constLast();
    QString out;
    out.reserve(last.size());
    for (const QChar c : last) {
        const bool invalid = c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"|?*").contains(c);
        out.append(invalid ? QChar(u'_') : c);
    }
    while (!out.isEmpty() && out.front().isSpace())
        out.remove(0, 1);
    if (reservedDeviceName(withoutTrailingDotsAndBlanks(out)))
        out.prepend(u'_');
    // Last, so that the name written (and checked for programs) is the one Windows would create.
    out = withoutTrailingDotsAndBlanks(out);
    if (out.isEmpty())
        throw AppError(QStringLiteral("Nome del file non valido: «%1».").arg(name));
    return out;
}

bool isExecutableType(const QString &path)
{
    const QString suffix = QFileInfo(withoutTrailingDotsAndBlanks(validText(path))).suffix().toLower();
    return kExecutableSuffixes.contains(suffix);
}

bool isOpenableType(const QString &path)
{
    const QString suffix = QFileInfo(withoutTrailingDotsAndBlanks(validText(path))).suffix().toLower();
    return kOpenableSuffixes.contains(suffix);
}

namespace {

// "Manuale.pdf" as copy n: "Manuale (n).pdf"; a name without extension (or a dot file) gets it at the end.
QString copyName(const QString &name, int n)
{
    if (n < 2)
        return name;
    const QString mark = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

// Creates the file only when nothing is there (not even a dangling link), so nothing of the
// user's is ever replaced; gives its path.
QString writeNew(const QString &folder, const QString &name, const QByteArray &bytes, const QString &asked)
{
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString path = QDir(folder).absoluteFilePath(copyName(name, n));
        // The name is a single component; still, nothing is written outside the folder.
        if (QFileInfo(path).absolutePath() != folder)
            throw AppError(QStringLiteral("Nome del file non valido: «%1».").arg(asked));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo taken(path);
            if (taken.exists() || taken.isSymLink())
                continue;
            throw AppError(QStringLiteral("Impossibile salvare il file: ") + file.errorString());
        }
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        const QString error = file.errorString();
        file.close();
        if (!written) {
            QFile::remove(path);
            throw AppError(QStringLiteral("Impossibile salvare il file: ") + error);
        }
        return path;
    }
    throw AppError(QStringLiteral("Impossibile salvare il file: troppi file con il nome «%1».").arg(name));
}

} // namespace

QCoro::Task<QString> deliverFile(Platform &platform, QByteArray bytes, QString fileName, bool open)
{
    const QString name = safeFileName(fileName);
    if (platform.documentsDir.isEmpty())
        throw AppError(QStringLiteral("Cartella Documenti non disponibile."));
    const QString target = QDir(platform.documentsDir).absoluteFilePath(QString::fromUtf8(kDeliveryFolder));
    QDir documents(target);
    if (!QFileInfo(target).isDir() && !documents.mkpath(QStringLiteral(".")))
        throw AppError(QStringLiteral("Impossibile creare la cartella: ") + QDir::toNativeSeparators(target));
    const QString folder = QFileInfo(documents.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        throw AppError(QStringLiteral("Impossibile creare la cartella: ") + QDir::toNativeSeparators(target));
    const QString path = writeNew(folder, name, bytes, fileName);
    if (open) {
        const std::optional<QString> message = co_await openLocalPath(platform, path);
        if (message)
            throw FileNotOpenedError(*message, path);
    }
    co_return path;
}

std::optional<QString> deliveredCopy(const Platform &platform, const QByteArray &bytes, const QString &fileName)
{
    QString name;
    try {
        name = safeFileName(fileName);
    } catch (const AppError &) {
        return std::nullopt;
    }
    if (platform.documentsDir.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(QDir(platform.documentsDir).absoluteFilePath(QString::fromUtf8(kDeliveryFolder))).canonicalFilePath();
    if (folder.isEmpty())
        return std::nullopt;
    // The copies are numbered from the first free number: the search ends at the first gap.
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString path = QDir(folder).absoluteFilePath(copyName(name, n));
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            break;
        if (info.isSymLink() || !info.isFile() || info.absolutePath() != folder || info.size() != bytes.size())
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return path;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> openLocalPath(Platform &platform, QString path)
{
    if (isExecutableType(path))
        co_return QStringLiteral("Per sicurezza i programmi e gli script non si aprono dall'app.");
    if (!isOpenableType(path))
        co_return QStringLiteral("Questo tipo di file non si apre dall'app.");
    if (!platform.urlOpener)
        co_return QStringLiteral("Impossibile aprire il file: apertura dei file non disponibile");
    try {
        if (!platform.urlOpener->openUrl(QUrl::fromLocalFile(path)))
            co_return QStringLiteral("Nessuna app per aprire questo tipo di file. Installa un lettore (es. PDF).");
    } catch (const std::exception &error) {
        co_return QStringLiteral("Impossibile aprire il file: ") + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

} // namespace haccp
