#include "core/platform/moduli.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <memory>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace haccp {

namespace {

// Where the modules are: beside this library, then beside the program (where Windows keeps them).
QStringList moduleFolders()
{
    QStringList folders;
#if defined(Q_OS_UNIX)
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&moduleFolders), &info) && info.dli_fname)
        folders.append(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath());
#endif
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        if (!folders.contains(programFolder))
            folders.append(programFolder);
    }
    return folders;
}

QLibrary *load(const QString &module)
{
    // Loaded once and kept for the rest of the process: their objects may live as long.
    static QHash<QString, std::shared_ptr<QLibrary>> loaded;
    // Some entry points (the ZIP one) are called off the main thread.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    if (const auto found = loaded.constFind(module); found != loaded.cend())
        return found->get();
    QStringList errors;
    for (const QString &folder : moduleFolders()) {
        auto library = std::make_shared<QLibrary>(QDir(folder).filePath(module));
        if (library->load()) {
            loaded.insert(module, library);
            return library.get();
        }
        errors.append(library->errorString());
    }
    qWarning().noquote() << QStringLiteral("Module %1 not loaded: %2").arg(module, errors.join(QStringLiteral("; ")));
    loaded.insert(module, nullptr);
    return nullptr;
}

} // namespace

QFunctionPointer moduleFunction(const char *module, const char *symbol)
{
    QLibrary *library = load(QString::fromLatin1(module));
    if (!library)
        return nullptr;
    const QFunctionPointer function = library->resolve(symbol);
    if (!function)
        qWarning().noquote() << QStringLiteral("Module %1 has no %2").arg(QString::fromLatin1(module), QString::fromLatin1(symbol));
    return function;
}

} // namespace haccp
