/*
 * Two pure helpers for the Windows self-updater. One tells which unpacked files can run code and
 * so must pass a signature check. The other writes the batch script that replaces the installation
 * once the running program has exited.
 */
#include "core/update/update_package.h"

#include <algorithm>

namespace haccp {

bool isCodeFile(const QString &path)
{
    static const QStringList suffixes{
        QStringLiteral(".exe"), QStringLiteral(".dll"), QStringLiteral(".bat"), QStringLiteral(".cmd"),
        QStringLiteral(".ps1"), QStringLiteral(".vbs"), QStringLiteral(".js"),  QStringLiteral(".msi"),
        QStringLiteral(".com"), QStringLiteral(".scr"),
        // The application library as the engine loads it.
        QStringLiteral(".so"),
    };
    // The match is on the suffix alone and ignores case: "Setup.EXE" and "lib/app.so" count,
    // "notes.txt" does not.
    for (const QString &suffix : suffixes) {
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QByteArray installScript(qint64 pid, const QString &extractedDir, const QString &executablePath)
{
    const QString id = QString::number(pid);
    // The folder as written, whichever separator the path uses.
    const qsizetype cut = std::max(executablePath.lastIndexOf(u'\\'), executablePath.lastIndexOf(u'/'));
    // With no separator (-1), or one only in first place (0), the whole path stands in for the
    // folder.
    const QString folder = cut > 0 ? executablePath.left(cut) : executablePath;
    const QChar q = u'"';
    const QStringList lines{
        QStringLiteral("@echo off"),
        QStringLiteral("echo Aggiornamento HACCP in corso..."),
        QStringLiteral(":wait"),
        QStringLiteral("tasklist /FI ") + q + QStringLiteral("PID eq ") + id + q + QStringLiteral(" 2>nul | find ") + q + id + q
            + QStringLiteral(" >nul"),
        QStringLiteral("if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)"),
        QStringLiteral("timeout /t 1 /nobreak >nul"),
        QStringLiteral("xcopy /E /Y /I ") + q + extractedDir + QStringLiteral("\\*") + q + u' ' + q + folder + q
            + QStringLiteral(" >nul"),
        QStringLiteral("start ") + q + q + u' ' + q + executablePath + q,
        QStringLiteral("exit"),
    };
    QByteArray out;
    for (const QString &line : lines)
        out += line.toLocal8Bit() + "\r\n";
    return out;
}

} // namespace haccp
