#include "dev_server.h"
#include "routes.h"
#include "update_files.h"

#include <QBuffer>
#include <QDateTime>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace devserver {

namespace {

// A stand-in setup program: big enough for the client's size test, signed by nobody.
QByteArray testSetup()
{
    QByteArray bytes("MZ");
    bytes += QByteArray("Ulmavia setup di prova\r\n");
    bytes += QByteArray(1'200'000 - bytes.size(), '\0');
    return bytes;
}

// A stand-in package laid out like the Windows build; its programs are signed by nobody.
QByteArray testPackage()
{
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("haccp.exe"), QByteArray("MZ programma di prova")},
        {QStringLiteral("app.dll"), QByteArray("MZ libreria di prova")},
        {QStringLiteral("data/icudtl.dat"), QByteArray("dati di prova")},
        {QStringLiteral("LEGGIMI.txt"), QByteArray("Pacchetto di prova del server sostitutivo.\r\n")},
    };
    return zipArchive(files);
}

} // namespace

QByteArray zipArchive(const QList<QPair<QString, QByteArray>> &files)
{
    QBuffer buffer;
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const auto &[name, bytes] : files) {
        QuaZipFile file(&zip);
        // A fixed time: the same files give the same bytes, whatever the clock says between calls.
        QuaZipNewInfo info(name);
        info.dateTime = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
        if (!file.open(QIODevice::WriteOnly, info))
            return {};
        file.write(bytes);
        file.close();
    }
    zip.close();
    return buffer.data();
}

namespace {

Reply bytesReply(const QByteArray &bytes, const QByteArray &contentType)
{
    Reply reply;
    reply.raw = bytes;
    reply.headers = {{"Content-Type", contentType}};
    return reply;
}

} // namespace

void registerUpdateRoutes(DevServer &server)
{
    Store &store = server.store();

    // The newest build: the first row of the data's "app_version" table, build 0 when there is
    // none. Addresses beginning with "/" are served here and answered in full.
    server.route(QStringLiteral("GET"), QStringLiteral("/public/app-version"), DevServer::Access::Public,
                 [&store, &server](Request &) {
                     const auto rows = store.table(QStringLiteral("app_version")).rows();
                     QJsonObject answer = rows.isEmpty() ? QJsonObject{{QStringLiteral("versionCode"), 0}} : rows.first();
                     answer.remove(QStringLiteral("id"));
                     for (const QString &key : {QStringLiteral("windowsSetupUrl"), QStringLiteral("windowsZipUrl")}) {
                         const QString address = answer.value(key).toString();
                         if (address.startsWith(u'/'))
                             answer.insert(key, QString(server.baseUrl() + address));
                     }
                     return Reply::ok(answer);
                 });

    server.route(QStringLiteral("GET"), QStringLiteral("/public/update/ulma-setup.exe"), DevServer::Access::Public,
                 [](Request &) { return bytesReply(testSetup(), "application/octet-stream"); });
    server.route(QStringLiteral("GET"), QStringLiteral("/public/update/haccp-windows.zip"), DevServer::Access::Public,
                 [](Request &) { return bytesReply(testPackage(), "application/zip"); });
}

} // namespace devserver
