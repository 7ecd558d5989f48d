/*
 * Serves the photo upload and download routes and a speech route for the development server. An
 * upload is parsed as multipart form data, and its "photo" part is checked for presence and size.
 * The part gets a suffix from its file name and is kept in the store, and the name the store
 * returns forms the URL the client later fetches. The download route looks the name up first among
 * kept files, then among the demo table's base64 rows. Both directions use the same imageTypeOf
 * table, so a suffix accepted on upload maps back to the same Content-Type.
 */
#include "daily_records.h"
#include "dev_server.h"
#include "multipart.h"
#include "routes.h"

#include <QHash>

namespace devserver {

using namespace daily;

namespace {

// Upload cap of 10 MiB, which is 10,485,760 bytes; a larger photo gets 413 rather than 400.
constexpr qsizetype kMaxPhotoBytes = 10 * 1024 * 1024;
// Upper bound on the trimmed sentence, counted in QString UTF-16 units, not bytes.
constexpr qsizetype kMaxSentence = 500;

// Photos are served with a type chosen here from the name's extension, never the one sent.
QByteArray imageTypeOf(const QString &suffix)
{
    // Keys include the leading dot and are lower case, so callers must pass a lowercased suffix
    // such as ".png".
    static const QHash<QString, QByteArray> types{
        {QStringLiteral(".jpg"), "image/jpeg"},  {QStringLiteral(".jpeg"), "image/jpeg"},
        {QStringLiteral(".png"), "image/png"},   {QStringLiteral(".webp"), "image/webp"},
        {QStringLiteral(".gif"), "image/gif"},   {QStringLiteral(".heic"), "image/heic"},
    };
    // An unknown suffix, including an empty one, yields an empty QByteArray, which callers test
    // with isEmpty() to choose a fallback.
    return types.value(suffix);
}

// Takes the text from the last dot, lowercased, so "IMG.Final.PNG" gives ".png"; "photo" with no
// dot and "scan.tiff" with an unknown suffix both become ".jpg".
QString suffixOf(const QByteArray &fileName)
{
    const QString name = QString::fromUtf8(fileName).toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    return imageTypeOf(suffix).isEmpty() ? QStringLiteral(".jpg") : suffix;
}

// A few silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, mono): a stand-in for the speech
// that the real backend synthesises, enough for a player to accept it.
QByteArray silentMp3()
{
    constexpr int kFrameBytes = 417;
    QByteArray frame(kFrameBytes, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    // The reply is three identical frames, 3 × 417 = 1251 bytes; only the first four bytes of each
    // frame are set and the rest stay zero.
    return frame.repeated(3);
}

} // namespace

// The lambdas capture the store by reference, so the server's store must outlive every route
// registered here.
void registerMediaRoutes(DevServer &server)
{
    Store &store = server.store();

    server.route(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), DevServer::Access::Environment,
                 [&store](Request &request) {
                     // An empty optional means Content-Type or body could not be split into parts,
                     // which becomes a 400.
                     const auto parts = formParts(request.header("Content-Type"), request.body);
                     if (!parts)
                         return badRequest(QStringLiteral("Modulo di caricamento non valido."));
                     // Only a part named "photo" that also carries a filename counts, so a plain
                     // text field with that name is skipped; with several matches the first one
                     // wins.
                     const auto photo = std::find_if(parts->begin(), parts->end(), [](const FormPart &p) {
                         return p.disposition.value("name") == "photo" && p.disposition.contains("filename");
                     });
                     if (photo == parts->end() || photo->data.isEmpty())
                         return badRequest(QStringLiteral("Nessuna foto ricevuta."));
                     if (photo->data.size() > kMaxPhotoBytes)
                         return Reply::error(413, QStringLiteral("La foto è troppo grande."));
                     // The stored type is derived from the suffix alone, so any Content-Type the
                     // part declares has no effect on how the photo is served later.
                     const QString suffix = suffixOf(photo->disposition.value("filename"));
                     const QString name = store.keepFile({photo->data, imageTypeOf(suffix)}, suffix);
                     return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("url"), QString(QStringLiteral("/api/haccp/foto/") + name)}});
                 });

    // Photos load as plain images, without the token: the unguessable name is the key.
    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/foto/:name"), DevServer::Access::Public, [&store](Request &request) {
        const QString name = request.params.value(QStringLiteral("name"));
        Reply reply;
        // Kept uploads take precedence over demo rows with the same name.
        if (const StoredFile *file = store.file(name)) {
            reply.raw = file->bytes;
            reply.headers = {{"Content-Type", file->contentType}, {"X-Content-Type-Options", "nosniff"}};
            return reply;
        }
        // The demo data's own photos ("foto_demo": name and base64 bytes).
        const auto demo = store.table(QStringLiteral("foto_demo")).rows([&name](const QJsonObject &row) {
            return row.value(QStringLiteral("name")).toString() == name;
        });
        if (demo.isEmpty())
            return notFound(QStringLiteral("Foto non trovata."));
        // Lowercased so "A.PNG" maps to image/png; a name without a dot or with an unknown suffix
        // is served as image/jpeg.
        const QString suffix = name.contains(u'.') ? name.mid(name.lastIndexOf(u'.')).toLower() : QString();
        // When several demo rows share the name, the first row the table returns is used.
        reply.raw = QByteArray::fromBase64(demo.first().value(QStringLiteral("base64")).toString().toLatin1());
        reply.headers = {{"Content-Type", imageTypeOf(suffix).isEmpty() ? QByteArray("image/jpeg") : imageTypeOf(suffix)},
                         {"X-Content-Type-Options", "nosniff"}};
        return reply;
    });

    server.route(QStringLiteral("GET"), QStringLiteral("/haccp/voce"), DevServer::Access::SignedIn, [](Request &request) {
        const QString sentence = request.queryValue(QStringLiteral("testo")).trimmed();
        if (sentence.isEmpty())
            return badRequest(QStringLiteral("Testo mancante."));
        if (sentence.size() > kMaxSentence)
            return badRequest(QStringLiteral("Testo troppo lungo."));
        // The sentence is only validated; the reply body is the same whatever it says.
        Reply reply;
        reply.raw = silentMp3();
        reply.headers = {{"Content-Type", "audio/mpeg"}};
        return reply;
    });
}

} // namespace devserver
