/*
 * Checks the static helpers of HaccpApi that build request paths, format dates, read JSON answers
 * and sort out failures, and sends a few real requests to a local DevServer through an ApiFixture.
 * Probe only makes the protected get, post and del callable from a test. Each test builds its own
 * fixture and registers its route or scripted reply before it awaits a request. Afterwards it
 * reads the server's received() list to see what actually went over the wire.
 */
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "support/api_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <limits>

using namespace haccp;
using devserver::DevServer;
using test::ApiFixture;
using test::await;
using test::objects;
using test::parsed;

namespace {

// The frame's requests, reachable from a test as a later operation would use them.
class Probe : public HaccpApi {
public:
    using HaccpApi::HaccpApi;
    using HaccpApi::del;
    using HaccpApi::get;
    using HaccpApi::post;
};

// Minimal record for the record and records readers: it carries one field, so a test can tell
// which JSON object was read.
struct Row {
    QString name;
};

// Reads only "name"; a missing key yields an empty string rather than an error, so any failures in
// these tests come from the readers themselves.
Row readRow(const QJsonObject &o)
{
    return {o.value(QStringLiteral("name")).toString()};
}

} // namespace

class HaccpApiTest : public QObject {
    Q_OBJECT
private slots:
    // Pairs a raw value with the path segment it must become. Slash, '?', '#', '%' and blanks are
    // percent-encoded so the value cannot open a new segment, a query or a fragment. For example
    // "../admin" becomes "..%2Fadmin": the dots stay, but the slash that would climb a level is
    // encoded. Non-ASCII text is encoded as UTF-8 bytes.
    void segment_keepsAParameterInOneSegment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("QR token") << "AbC_12-x" << "AbC_12-x";
        QTest::newRow("slash, query and fragment") << "a/b?c#d" << "a%2Fb%3Fc%23d";
        QTest::newRow("parent walk inside a value") << "../admin" << "..%2Fadmin";
        QTest::newRow("percent and blank") << "x y%z" << "x%20y%25z";
        QTest::newRow("accented") << "è" << "%C3%A8";
    }
    void segment_keepsAParameterInOneSegment()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(HaccpApi::segment(value), encoded);
    }

    // The empty string, "." and ".." would vanish or walk the path even after encoding, so segment
    // throws AppError, and the message quotes the value. An integer is written as its decimal
    // text, here 42 -> "42".
    void segment_refusesValuesThatCannotBeOneSegment()
    {
        for (const QString &value : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            try {
                (void)HaccpApi::segment(value);
                QFAIL("accepted");
            } catch (const AppError &e) {
                QCOMPARE(ApiClient::errMessage(e), QStringLiteral("Valore non valido: \"%1\".").arg(value));
            }
        }
        QCOMPARE(HaccpApi::segment(42), QStringLiteral("42"));
    }

    // End-to-end check: the server decodes the :token parameter and must get back exactly the
    // scanned text. Exactly one request must arrive, and its query must be empty, which shows that
    // the '?' inside the value did not start a query string.
    void pathParameter_reachesTheServerUnchanged()
    {
        ApiFixture f;
        QString seen;
        f.server().route(QStringLiteral("GET"), QStringLiteral("/prova/qr/:token"), DevServer::Access::Public,
                         [&seen](devserver::Request &r) {
                             seen = r.params.value(QStringLiteral("token"));
                             return devserver::Reply::ok({{QStringLiteral("ok"), true}});
                         });
        Probe api(f.scope().apiClient());
        const QString scanned = QStringLiteral("../../admin/users?role=x#y %");
        await(api.get(QStringLiteral("/prova/qr/") + HaccpApi::segment(scanned)));
        QCOMPARE(seen, scanned);
        QCOMPARE(f.server().received().size(), 1);
        QVERIFY(f.server().received().last().query.isEmpty());
    }

    // dateOnly pads the year to four digits (987 -> "0987"). utcInstant writes UTC with
    // milliseconds and a trailing Z, so the expected 10:15 -> 09:15 holds only where local time is
    // one hour ahead of UTC on that date.
    void dateForms()
    {
        QCOMPARE(HaccpApi::dateOnly(QDate(2025, 3, 7)), QStringLiteral("2025-03-07"));
        QCOMPARE(HaccpApi::dateOnly(QDate(987, 3, 5)), QStringLiteral("0987-03-05"));
        // Late evening local time stays on its own calendar day.
        QCOMPARE(HaccpApi::dateOnly(QDateTime(QDate(2025, 12, 31), QTime(23, 30))), QStringLiteral("2025-12-31"));
        QCOMPARE(HaccpApi::utcInstant(QDateTime(QDate(2025, 3, 5), QTime(10, 15))),
                 QStringLiteral("2025-03-05T09:15:00.000Z"));
    }

    // A listSize of -1 marks answers on which records() must throw ParseError. Missing keys, null
    // values and an empty body read as an empty list and no record. count truncates 3.9 to 3 and
    // clamps ±1e19 to the qint64 limits. In the last row the string "4" reads as a count of 0.
    void answerReaders_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("listSize"); // -1: reading the list fails
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<qint64>("count");
        QTest::newRow("no body") << QByteArray() << 0 << false << qint64(0);
        QTest::newRow("keys missing") << QByteArray("{}") << 0 << false << qint64(0);
        QTest::newRow("null list and record") << QByteArray("{\"righe\":null,\"riga\":null}") << 0 << false << qint64(0);
        QTest::newRow("full") << QByteArray("{\"righe\":[{\"name\":\"a\"},{\"name\":\"b\"}],\"riga\":{\"name\":\"c\"},\"segnate\":3.9}")
                              << 2 << true << qint64(3);
        QTest::newRow("count beyond the range") << QByteArray("{\"segnate\":1e19}") << 0 << false
                                                << std::numeric_limits<qint64>::max();
        QTest::newRow("count below the range") << QByteArray("{\"segnate\":-1e19}") << 0 << false
                                               << std::numeric_limits<qint64>::min();
        QTest::newRow("element not an object") << QByteArray("{\"righe\":[{\"name\":\"a\"},7]}") << -1 << false << qint64(0);
        QTest::newRow("list of the wrong kind") << QByteArray("{\"righe\":\"x\",\"segnate\":\"4\"}") << -1 << false << qint64(0);
    }
    // records and maps are compared with the same size only when records does not throw. record
    // throws ParseError whenever "riga" is missing, null or no object.
    void answerReaders()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, listSize);
        QFETCH(bool, hasRecord);
        QFETCH(qint64, count);
        const QJsonValue value = parsed(answer);
        if (listSize < 0) {
            QVERIFY_THROWS_EXCEPTION(ParseError, HaccpApi::records(value, QStringLiteral("righe"), readRow));
        } else {
            QCOMPARE(HaccpApi::records(value, QStringLiteral("righe"), readRow).size(), listSize);
            QCOMPARE(HaccpApi::maps(value, QStringLiteral("righe")).size(), listSize);
        }
        if (hasRecord)
            QCOMPARE(HaccpApi::record(value, QStringLiteral("riga"), readRow).name, QStringLiteral("c"));
        else
            QVERIFY_THROWS_EXCEPTION(ParseError, HaccpApi::record(value, QStringLiteral("riga"), readRow));
        QCOMPARE(HaccpApi::count(value, QStringLiteral("segnate")), count);
    }

    // A JSON value that is neither an object nor null, such as an HTML page read as text, cannot
    // be read as a map. Null reads as an empty one.
    void answerThatIsNotAnObject_cannotBeRead()
    {
        QVERIFY_THROWS_EXCEPTION(ParseError, HaccpApi::map(QJsonValue(QStringLiteral("<html>"))));
        QVERIFY(HaccpApi::map(QJsonValue(QJsonValue::Null)).isEmpty());
    }

    // Scripted replies must be registered before the requests. The default Scripted reply gives an
    // answer with no "righe", which listAt reads as an empty list.
    void requests_overLoopback()
    {
        ApiFixture f(ApiFixture::kManager);
        DevServer::Scripted empty;
        f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/vuoto"), empty);
        DevServer::Scripted saved;
        saved.body = QJsonObject{{QStringLiteral("riga"), QJsonObject{{QStringLiteral("name"), QStringLiteral("nuova")}}}};
        f.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/righe"), saved);
        f.server().script(QStringLiteral("DELETE"), QStringLiteral("/haccp/righe/4"), empty);
        Probe api(f.scope().apiClient());

        QVERIFY(HaccpApi::listAt(await(api.get(QStringLiteral("/haccp/vuoto"))), QStringLiteral("righe")).isEmpty());

        QJsonObject body{{QStringLiteral("nome"), QStringLiteral("x")}};
        // An empty optional leaves the key out of the body altogether rather than writing null,
        // which the server's received body confirms below.
        HaccpApi::putIf(body, QStringLiteral("note"), std::optional<QString>());
        HaccpApi::putIf(body, QStringLiteral("quantita"), std::optional<double>(1.5));
        const QJsonValue answer = await(api.post(QStringLiteral("/haccp/righe"), body));
        QCOMPARE(HaccpApi::record(answer, QStringLiteral("riga"), readRow).name, QStringLiteral("nuova"));
        const QJsonObject sent = f.server().received().last().jsonObject();
        QVERIFY(!sent.contains(QStringLiteral("note")));
        QCOMPARE(sent.value(QStringLiteral("quantita")), QJsonValue(1.5));

        // segment(4) gives "4". The DELETE must go out with no body at all.
        await(api.del(QStringLiteral("/haccp/righe/") + HaccpApi::segment(4)));
        QVERIFY(f.server().received().last().body.isEmpty());
    }

    // The fixture points the client at a port with nothing listening, so the GET fails in
    // transport. absentOnFailure turns that failure into nullopt instead of rethrowing it.
    void absentOnFailure_swallowsAnyFailure()
    {
        ApiFixture f;
        f.pointAtClosedPort();
        Probe api(f.scope().apiClient());
        QCOMPARE(await(HaccpApi::absentOnFailure(api.get(QStringLiteral("/haccp/voce")))), std::nullopt);
    }

    // conflictObject returns the named object only for a 409 answer. The same body sent with
    // status 500 gives nullopt.
    void conflictObject_onlyFromAConflict()
    {
        ApiFixture f(ApiFixture::kManager);
        const QJsonObject supplier{{QStringLiteral("id"), 5}, {QStringLiteral("nome"), QStringLiteral("Rossi")}};
        DevServer::Scripted exists;
        exists.status = 409;
        exists.body = QJsonObject{{QStringLiteral("error"), QStringLiteral("Esiste già")}, {QStringLiteral("fornitore"), supplier}};
        f.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/fornitori"), exists);
        DevServer::Scripted broken = exists;
        broken.status = 500;
        f.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/rotto"), broken);
        Probe api(f.scope().apiClient());

        // Captures the failure of a POST as an exception_ptr. The pointer is null when the request
        // went through.
        auto failureOf = [&](const QString &path) {
            try {
                await(api.post(path, QJsonObject{}));
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        };
        QCOMPARE(HaccpApi::conflictObject(failureOf(QStringLiteral("/haccp/fornitori")), QStringLiteral("fornitore")), supplier);
        QCOMPARE(HaccpApi::conflictObject(failureOf(QStringLiteral("/haccp/rotto")), QStringLiteral("fornitore")), std::nullopt);
    }
};

// Runs the tests under a core application without a GUI, which the event loop behind await needs.
QTEST_GUILESS_MAIN(HaccpApiTest)
#include "tst_haccp_api.moc"
