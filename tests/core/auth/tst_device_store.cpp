/*
 * Tests for AuthStorage on top of a Preferences store opened from test::TestPlatform. The
 * platform's credential store can be made unavailable, slow to read, holding writes or failing
 * removals. The tests cover the normalisation of the server base address, device-setting defaults
 * and clamps, how the selected environment depends on role, and unreadable stored users. They also
 * check where the token lives, and how the kRevokedKey mark keeps a token that could not be
 * removed from being read again. Calling tp.openPreferences again stands for a new app start over
 * the same file and the same credential store.
 */
#include "core/auth/auth_storage.h"
#include "core/errors.h"
#include "core/platform/preferences.h"
#include "support/api_fixture.h"
#include "support/test_platform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace haccp;
using test::await;

namespace {

// kDefault is what serverBase falls back to. Any address in kLegacy is read as kDefault and
// rewritten to it.
const QString kDefault = QStringLiteral("http://127.0.0.1:9999");
const QStringList kLegacy{QStringLiteral("https://vecchio.example.it")};

// Reads the JSON file behind the preferences, so tests see what actually reached disk. A file that
// cannot be opened reads as an empty object.
QJsonObject fileContent(const Preferences &prefs)
{
    QFile f(prefs.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Only the role and the environment vary between tests. The id and email are fixed placeholders.
User userWithRole(const QString &role, std::optional<qint64> env)
{
    User u;
    u.id = 4;
    u.email = QStringLiteral("a@b.it");
    u.role = role;
    u.environmentId = env;
    return u;
}

} // namespace

class DeviceStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the stored value, what serverBase returns, and what is stored after that
    // read. Trailing slashes are ignored when matching legacy addresses but kept on other
    // addresses. The match is case-sensitive.
    void serverBase_data()
    {
        QTest::addColumn<QString>("stored"); // "<missing>" leaves the key out
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("missing gives the default and stays missing") << "<missing>" << kDefault << "<missing>";
        QTest::newRow("legacy address") << "https://vecchio.example.it" << kDefault << kDefault;
        QTest::newRow("legacy with trailing slashes") << "https://vecchio.example.it///" << kDefault << kDefault;
        QTest::newRow("own address keeps its slash") << "http://locale:8080/" << "http://locale:8080/"
                                                     << "http://locale:8080/";
        QTest::newRow("legacy compared case-sensitively") << "https://VECCHIO.example.it" << "https://VECCHIO.example.it"
                                                          << "https://VECCHIO.example.it";
    }
    void serverBase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        QFETCH(QString, storedAfter);
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        if (stored != QLatin1String("<missing>"))
            await(prefs->setString(AuthStorage::kServerBase, stored));
        QCOMPARE(storage.serverBase(), read);
        // Reading a legacy value rewrites the key to the default. A missing key is not written,
        // and value_or maps it back to the marker.
        QCOMPARE(prefs->getString(AuthStorage::kServerBase).value_or(QStringLiteral("<missing>")), storedAfter);
    }

    void setServerBase_trims()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        // Surrounding spaces are trimmed, but the trailing slash survives, as it does for a stored
        // own address.
        await(storage.setServerBase(QStringLiteral("  http://mio:1/  ")));
        QCOMPARE(storage.serverBase(), QStringLiteral("http://mio:1/"));
    }

    void defaultsAndDensityClamp()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        QCOMPARE(storage.darkMode(), QStringLiteral("auto"));
        QCOMPARE(storage.tourDaFare(), false);
        QCOMPARE(storage.niimbotEnabled(), false);
        QCOMPARE(storage.printerAgentEnabled(), false);
        QCOMPARE(storage.niimbotLabelW(), 50);
        QCOMPARE(storage.niimbotLabelH(), 30);
        QCOMPARE(storage.niimbotLabelType(), 1);
        QCOMPARE(storage.niimbotDensity(), 3);
        QVERIFY(!storage.niimbotDeviceId());
        // Density is clamped to the range 1 to 5: writing 0 reads back 1, and writing 9 reads back
        // 5.
        await(storage.setNiimbotDensity(0));
        QCOMPARE(storage.niimbotDensity(), 1);
        await(storage.setNiimbotDensity(9));
        QCOMPARE(storage.niimbotDensity(), 5);
        await(storage.setNiimbotLabel(40, 20));
        await(storage.setNiimbotDevice(QStringLiteral("AA:BB"), QStringLiteral("B1")));
        QCOMPARE(storage.niimbotLabelW(), 40);
        QCOMPARE(storage.niimbotLabelH(), 20);
        QCOMPARE(*storage.niimbotDeviceName(), QStringLiteral("B1"));
    }

    // Each row gives the role, the user's own environment, the stored selection and the expected
    // result. Only super_admin takes the stored choice. An employee gets its own environment 3,
    // and a manager with no environment gets none, even with 8 stored.
    void selectedEnvironment_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<qlonglong>("userEnv"); // -1: none
        QTest::addColumn<qlonglong>("selected"); // -1: key missing
        QTest::addColumn<qlonglong>("expected"); // -1: none
        QTest::newRow("admin without choice") << "super_admin" << -1LL << -1LL << -1LL;
        QTest::newRow("admin with choice") << "super_admin" << 3LL << 8LL << 8LL;
        QTest::newRow("employee ignores the stored choice") << "dipendente" << 3LL << 8LL << 3LL;
        QTest::newRow("manager without environment") << "manager" << -1LL << 8LL << -1LL;
    }
    void selectedEnvironment()
    {
        QFETCH(QString, role);
        QFETCH(qlonglong, userEnv);
        QFETCH(qlonglong, selected);
        QFETCH(qlonglong, expected);
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        // -1 becomes a user with no environment.
        await(storage.setUser(userWithRole(role, userEnv < 0 ? std::nullopt : std::optional<qint64>(userEnv))));
        if (selected >= 0)
            await(storage.setSelectedEnvironmentId(selected));
        QCOMPARE(storage.selectedEnvironmentId().value_or(-1), expected);
    }

    // The rows cover text that is not JSON, a JSON array, and an object whose email is not a
    // string.
    void unreadableUser_meansNoUserAndNoEnvironment_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{rotto";
        QTest::newRow("not an object") << "[1,2]";
        QTest::newRow("email is a number") << R"({"id":1,"email":5,"role":"dipendente","environment_id":3})";
    }
    void unreadableUser_meansNoUserAndNoEnvironment()
    {
        QFETCH(QString, stored);
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        await(prefs->setString(AuthStorage::kCurrentUser, stored));
        QVERIFY(!storage.user());
        // With no readable user there is no role to apply, so no environment is selected either.
        QVERIFY(!storage.selectedEnvironmentId());
    }

    void clearToken_keepsSelectedEnvironment()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        await(storage.setToken(QStringLiteral("t1")));
        await(storage.setUser(userWithRole(QStringLiteral("super_admin"), std::nullopt)));
        await(storage.setSelectedEnvironmentId(7));
        // clearToken drops the token and the user, and removes the token from the credential
        // store. It keeps the selection 7 in the preferences.
        await(storage.clearToken());
        QVERIFY(!storage.token());
        QVERIFY(!storage.user());
        QCOMPARE(prefs->getInt(AuthStorage::kSelectedEnvId).value_or(-1), 7);
        QVERIFY(!tp.secrets().values.contains(AuthStorage::kJwtToken));
    }

    void writes_areSeenBeforeTheyComplete()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        auto pending = storage.setToken(QStringLiteral("subito"));
        // The new value is readable as soon as setToken is called, before its write task is
        // awaited.
        QCOMPARE(*storage.token(), QStringLiteral("subito"));
        await(std::move(pending));
    }

    void values_surviveReopening()
    {
        test::TestPlatform tp;
        {
            // The inner block destroys the first Preferences and AuthStorage before reopening, as
            // a restart would.
            auto prefs = tp.openPreferences();
            AuthStorage storage(*prefs, kDefault, kLegacy);
            await(storage.setToken(QStringLiteral("tok")));
            await(storage.setDarkMode(QStringLiteral("dark")));
            await(storage.setTourDaFare(true));
        }
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        QCOMPARE(*storage.token(), QStringLiteral("tok"));
        QCOMPARE(storage.darkMode(), QStringLiteral("dark"));
        QCOMPARE(storage.tourDaFare(), true);
    }

    void token_keptOutOfTheFileWhenCredentialStoreAnswers()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        // The default test platform has a working credential store.
        QVERIFY(prefs->secretsInCredentialStore());
        AuthStorage storage(*prefs, kDefault, kLegacy);
        await(storage.setToken(QStringLiteral("segreto")));
        await(storage.setDarkMode(QStringLiteral("light")));
        QCOMPARE(tp.secrets().values.value(AuthStorage::kJwtToken), QStringLiteral("segreto"));
        const QJsonObject onDisk = fileContent(*prefs);
        // The token is written only to the credential store. Ordinary settings such as dark mode
        // still go to the file.
        QVERIFY(!onDisk.contains(AuthStorage::kJwtToken));
        QCOMPARE(onDisk.value(AuthStorage::kDarkMode).toString(), QStringLiteral("light"));
    }

    void token_fallsBackToOwnerOnlyFileWithoutCredentialStore()
    {
        test::TestPlatform tp;
        // With no credential store, the token is written to the file, and the file's permissions
        // allow only the owner to read and write it.
        tp.secrets().available = false;
        auto prefs = tp.openPreferences();
        QVERIFY(!prefs->secretsInCredentialStore());
        AuthStorage storage(*prefs, kDefault, kLegacy);
        await(storage.setToken(QStringLiteral("segreto")));
        QCOMPARE(fileContent(*prefs).value(AuthStorage::kJwtToken).toString(), QStringLiteral("segreto"));
        const auto perms = QFile::permissions(prefs->filePath());
        QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                           | QFileDevice::WriteOther)));

        // Once a credential store answers, the token moves there and leaves the file.
        tp.secrets().available = true;
        auto reopened = tp.openPreferences();
        // Reopening with the store available reads the token from the file, copies it into the
        // store, and removes it from the file.
        QCOMPARE(*AuthStorage(*reopened, kDefault, kLegacy).token(), QStringLiteral("segreto"));
        QCOMPARE(tp.secrets().values.value(AuthStorage::kJwtToken), QStringLiteral("segreto"));
        QVERIFY(!fileContent(*reopened).contains(AuthStorage::kJwtToken));
    }

    // Two clearToken calls and one raw removal are queued behind held writes while removals fail.
    // After release, each of the three must receive the store's failure rather than a success.
    void removalQueuedBehindAnother_getsTheStoresFailure()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        await(storage.setToken(QStringLiteral("segreto")));
        tp.secrets().failRemoves = true;
        tp.secrets().holdWrites = true;
        QStringList outcomes;
        // Records "riuscita" on success or the StorageError message on failure, so the outcomes
        // list shows what each queued task saw.
        const auto track = [](QCoro::Task<> task, QStringList &out) -> QCoro::Task<> {
            try {
                co_await std::move(task);
                out << QStringLiteral("riuscita");
            } catch (const StorageError &e) {
                out << e.message();
            }
        };
        track(storage.clearToken(), outcomes);
        track(storage.clearToken(), outcomes);
        track(prefs->remove(AuthStorage::kJwtToken), outcomes);
        tp.secrets().releaseWrites();
        test::settle();
        QCOMPARE(outcomes, QStringList(3, QStringLiteral("scrittura rifiutata")));
    }

    void tokenTheStoreWouldNotRemove_neverSignsInAgain()
    {
        test::TestPlatform tp;
        {
            auto prefs = tp.openPreferences();
            AuthStorage storage(*prefs, kDefault, kLegacy);
            await(storage.setToken(QStringLiteral("revocato")));
            tp.secrets().failRemoves = true;
            // The removal throws, yet token() is already empty in this run.
            QVERIFY_THROWS_EXCEPTION(StorageError, await(storage.clearToken()));
            QVERIFY(!storage.token());
        }
        // The next start: the credential store still holds it, and it is not read.
        auto second = tp.openPreferences();
        QVERIFY(!AuthStorage(*second, kDefault, kLegacy).token());
        QCOMPARE(tp.secrets().values.value(AuthStorage::kJwtToken), QStringLiteral("revocato"));
        // The file carries the kRevokedKey mark, which is why the copy left in the credential
        // store is not read.
        QVERIFY(fileContent(*second).contains(QString::fromUtf8(Preferences::kRevokedKey)));

        // A start whose removal goes through clears the store and the mark.
        tp.secrets().failRemoves = false;
        auto third = tp.openPreferences();
        QVERIFY(!AuthStorage(*third, kDefault, kLegacy).token());
        QVERIFY(!tp.secrets().values.contains(AuthStorage::kJwtToken));
        // Once a removal succeeds at open time, both the stored token and the mark are gone.
        QVERIFY(!fileContent(*third).contains(QString::fromUtf8(Preferences::kRevokedKey)));
    }

    void newTokenAfterAFailedRemoval_isReadAtTheNextStart()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        await(storage.setToken(QStringLiteral("revocato")));
        tp.secrets().failRemoves = true;
        QVERIFY_THROWS_EXCEPTION(StorageError, await(storage.clearToken()));
        // Writing a new token after the failed removal overrides the mark, so the next start reads
        // "nuovo" and the mark is cleared.
        await(storage.setToken(QStringLiteral("nuovo")));
        auto reopened = tp.openPreferences();
        QCOMPARE(AuthStorage(*reopened, kDefault, kLegacy).token(), std::optional<QString>(QStringLiteral("nuovo")));
        QVERIFY(!fileContent(*reopened).contains(QString::fromUtf8(Preferences::kRevokedKey)));
    }

    void credentialStoreOutage_theFileWinsAtTheNextStart_data()
    {
        QTest::addColumn<bool>("hangs"); // the store does not answer in time, rather than not at all
        QTest::addColumn<QString>("duringOutage"); // empty: signs out; otherwise signs in with that token
        // The rows cross the two kinds of outage, a store that is unavailable and one that is too
        // slow, with the two outcomes of signing out or signing in with tok-b.
        QTest::newRow("sign-out, store unavailable") << false << QString();
        QTest::newRow("sign-out, store too slow") << true << QString();
        QTest::newRow("sign-in, store unavailable") << false << QStringLiteral("tok-b");
        QTest::newRow("sign-in, store too slow") << true << QStringLiteral("tok-b");
    }
    void credentialStoreOutage_theFileWinsAtTheNextStart()
    {
        QFETCH(bool, hangs);
        QFETCH(QString, duringOutage);
        test::TestPlatform tp;
        const QString revokedKey = QString::fromUtf8(Preferences::kRevokedKey);
        // First start: user A signs in; the token goes to the credential store.
        {
            auto prefs = tp.openPreferences();
            AuthStorage storage(*prefs, kDefault, kLegacy);
            await(storage.setToken(QStringLiteral("tok-a")));
            await(storage.setUser(userWithRole(QStringLiteral("manager"), 1)));
        }
        QCOMPARE(tp.secrets().values.value(AuthStorage::kJwtToken), QStringLiteral("tok-a"));

        // Second start: the store does not answer. The user A left in the file has no token, so
        // is signed out; then the user signs out again, or B signs in.
        {
            if (hangs)
                tp.secrets().hangReads = true;
            else
                tp.secrets().available = false;
            std::unique_ptr<Preferences> prefs;
            // The store is opened in a coroutine so the test can advance the clock while a hung
            // read is pending. The coroutine fills prefs when opening finishes.
            [](test::TestPlatform &tp, std::unique_ptr<Preferences> &out) -> QCoro::Task<> {
                out = co_await Preferences::open(tp.platform().appSupportDir, &tp.secrets(), AuthStorage::secretKeys(),
                                                 &tp.clock());
            }(tp, prefs);
            test::settle();
            // Advancing by kSecretReadMs makes a hanging read give up. Opening then finishes
            // treating the credential store as unavailable.
            tp.clock().advance(Preferences::kSecretReadMs);
            QVERIFY(test::waitFor([&] { return prefs != nullptr; }));
            QVERIFY(!prefs->secretsInCredentialStore());
            AuthStorage storage(*prefs, kDefault, kLegacy);
            QVERIFY(!storage.token());
            QVERIFY(!storage.user());
            test::settle();
            // Without a token the stored user A is discarded, and the file no longer holds it.
            QVERIFY(!fileContent(*prefs).contains(AuthStorage::kCurrentUser));
            if (duringOutage.isEmpty()) {
                await(storage.clearToken());
            } else {
                await(storage.setToken(duringOutage));
                await(storage.setUser(userWithRole(QStringLiteral("dipendente"), 2)));
            }
            // In every row the file lists kJwtToken under kRevokedKey. The stale tok-a still in
            // the credential store is therefore not trusted at the next start.
            QVERIFY(fileContent(*prefs).value(revokedKey).toArray().contains(AuthStorage::kJwtToken));
            tp.secrets().releaseHungReads();
            tp.secrets().available = true;
            test::settle();
        }
        // The late reads and the returning store leave tok-a untouched during this run.
        QCOMPARE(tp.secrets().values.value(AuthStorage::kJwtToken), QStringLiteral("tok-a"));

        // Third start: the store answers again. The file's word wins and the stale copy goes.
        auto prefs = tp.openPreferences();
        QVERIFY(prefs->secretsInCredentialStore());
        AuthStorage storage(*prefs, kDefault, kLegacy);
        const QJsonObject onDisk = fileContent(*prefs);
        // At the third start the mark is resolved. The file holds neither the mark nor the token,
        // and the credential store ends up matching what the file decided.
        QVERIFY(!onDisk.contains(revokedKey));
        QVERIFY(!onDisk.contains(AuthStorage::kJwtToken));
        if (duringOutage.isEmpty()) {
            QVERIFY(!storage.token());
            QVERIFY(!storage.user());
            QVERIFY(!tp.secrets().values.contains(AuthStorage::kJwtToken));
        } else {
            QCOMPARE(storage.token(), std::optional<QString>(duringOutage));
            QCOMPARE(storage.user()->role, QStringLiteral("dipendente"));
            QCOMPARE(tp.secrets().values.value(AuthStorage::kJwtToken), duringOutage);
        }
    }

    // A credential store that never answers must not block opening past kSecretReadMs on the test
    // clock.
    void hangingCredentialStore_doesNotHoldUpOpening()
    {
        test::TestPlatform tp;
        tp.secrets().hangReads = true;
        bool opened = false;
        std::unique_ptr<Preferences> prefs;
        [](test::TestPlatform &tp, std::unique_ptr<Preferences> &out, bool &opened) -> QCoro::Task<> {
            out = co_await Preferences::open(tp.platform().appSupportDir, &tp.secrets(), AuthStorage::secretKeys(),
                                             &tp.clock());
            opened = true;
        }(tp, prefs, opened);
        test::settle();
        // Before the clock moves, opening is still waiting on the read.
        QVERIFY(!opened);
        tp.clock().advance(Preferences::kSecretReadMs);
        test::settle();
        QVERIFY(opened);
        // After the timeout, secrets are treated as not being in the credential store.
        QVERIFY(!prefs->secretsInCredentialStore());
        tp.secrets().releaseHungReads(); // the late answer is dropped
        test::settle();
    }

    void corruptFile_isSetAsideAndStoreStartsEmpty()
    {
        test::TestPlatform tp;
        QVERIFY(QDir().mkpath(tp.platform().appSupportDir));
        const QString path = tp.platform().appSupportDir + QStringLiteral("/shared_preferences.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Truncated JSON that cannot be parsed.
        f.write("{\"dark_mode\": \"dark\", tronc");
        f.close();

        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs, kDefault, kLegacy);
        QCOMPARE(storage.darkMode(), QStringLiteral("auto"));
        // Exactly one copy is set aside under the .illeggibile- prefix, byte for byte, while the
        // store starts empty with default settings.
        const QStringList aside = QDir(tp.platform().appSupportDir)
                                      .entryList({QStringLiteral("shared_preferences.json.illeggibile-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(tp.platform().appSupportDir + u'/' + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"dark_mode\": \"dark\", tronc"));

        await(storage.setDarkMode(QStringLiteral("light")));
        // New writes go to a fresh file at the usual path.
        QCOMPARE(fileContent(*prefs).value(AuthStorage::kDarkMode).toString(), QStringLiteral("light"));
    }
};

// Same GUI-less QTest entry point and moc include as the other test file.
QTEST_GUILESS_MAIN(DeviceStoreTest)
#include "tst_device_store.moc"
