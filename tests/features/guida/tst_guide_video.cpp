/*
 * Tests the guide video feature: the fixed catalogue of 17 entries and its slug lookup, how
 * indirizzoGuida joins a server base to the public video path, and the list screen built from the
 * server's published slugs. The list tests check card order and the note, opening a video through
 * the platform URL opener, and reloading on F5 or a wheel pull. Each screen test follows the same
 * order: set the fixture's published slugs, reload the GuidePubblicate holder, settle, spawn the
 * screen, wait for it to appear and settle again before reading widgets. The last test asks the
 * API fixture's HTTP server for video files directly.
 */
#include "core/auth/auth_storage.h"
#include "core/constants/guide.h"
#include "features/guida/guide_video.h"
#include "support/app_fixture.h"
#include "support/api_fixture.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

using namespace haccp;
using namespace haccp::test;

class TstGuideVideo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so storage written by the fixtures
        // does not touch the user's real directories.
        QStandardPaths::setTestModeEnabled(true);
    }

    void catalogue_seventeenInOrder()
    {
        QCOMPARE(guideVideo().size(), 17);
        QCOMPARE(guideSlugs().first(), QStringLiteral("primi-passi"));
        QCOMPARE(guidaVideo(QStringLiteral("primi-passi"))->descrizione, QStringLiteral("Creare il locale, il benvenuto"));
        QCOMPARE(guidaVideo(QStringLiteral("configurazione-2"))->titolo, QStringLiteral("Configurazione: stampante e altro"));
        // guidaVideo returns a value that tests false for a slug outside the catalogue, so callers
        // must check it before dereferencing.
        QVERIFY(!guidaVideo(QStringLiteral("sconosciuta")));
    }

    void indirizzo_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("indirizzo");
        QTest::newRow("no slash") << "http://haccp.test" << "http://haccp.test/api/public/guide/home.mp4";
        QTest::newRow("one slash") << "http://haccp.test/" << "http://haccp.test/api/public/guide/home.mp4";
        QTest::newRow("two slashes lose one") << "http://haccp.test//" << "http://haccp.test//api/public/guide/home.mp4";
    }
    void indirizzo()
    {
        QFETCH(QString, base);
        QFETCH(QString, indirizzo);
        QCOMPARE(indirizzoGuida(base, QStringLiteral("home")), indirizzo);
    }

    // The list: catalogue order whatever the server's; an unknown slug alone gives the empty note.
    void list_data()
    {
        QTest::addColumn<QStringList>("pubblicate");
        QTest::addColumn<QStringList>("carte");
        QTest::addColumn<QString>("nota");
        const QString piena = QStringLiteral("Un video per ogni sezione, girato sull'app con un locale di prova. Si guardano col sonoro.");
        const QString vuota = QStringLiteral("Le guide non si sono caricate: controlla la connessione e tira giù per riprovare.");
        // The server sends utenti before home, yet the cards come out home first, so the order
        // follows the catalogue; each card is named "guida_" plus its slug.
        QTest::newRow("utenti then home") << QStringList{"utenti", "home"} << QStringList{"guida_home", "guida_utenti"} << piena;
        // An unknown slug makes no card, and with no cards the empty note shows, just as for an
        // empty list.
        QTest::newRow("only an unknown slug") << QStringList{"sconosciuta"} << QStringList{} << vuota;
        QTest::newRow("none") << QStringList{} << QStringList{} << vuota;
    }
    void list()
    {
        QFETCH(QStringList, pubblicate);
        QFETCH(QStringList, carte);
        QFETCH(QString, nota);
        AppFixture f;
        f.services->guide = pubblicate;
        // Reloading makes the holder pick up the newly set slugs before the screen is opened.
        f.window.findChild<GuidePubblicate *>()->reload();
        settle();
        spawn(apriElencoGuide(f.app));
        QVERIFY(waitFor([&f] { return f.visible(QStringLiteral("ElencoGuideScreen")) != nullptr; }));
        settle();
        auto *screen = f.visible(QStringLiteral("ElencoGuideScreen"));
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("guideNota"))->text(), nota);
        QList<QWidget *> trovate;
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            if (w->objectName().startsWith(QLatin1String("guida_")))
                trovate.append(w);
        }
        // Sorting by y compares the order a user sees on screen rather than the order findChildren
        // returns.
        std::sort(trovate.begin(), trovate.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QStringList nomi;
        for (QWidget *w : trovate)
            nomi << w->objectName();
        QCOMPARE(nomi, carte);
    }

    void tap_opensTheVideoExternally()
    {
        AppFixture f;
        // The trailing slash on the base checks that the opened URL still has a single slash
        // before "api".
        await(f.scope->authStorage().setServerBase(QStringLiteral("http://haccp.test/")));
        f.services->guide = {QStringLiteral("home"), QStringLiteral("configurazione-2")};
        f.window.findChild<GuidePubblicate *>()->reload();
        settle();
        spawn(apriElencoGuide(f.app));
        QVERIFY(waitFor([&f] { return f.visible(QStringLiteral("guida_configurazione-2")) != nullptr; }));
        settle();
        QTest::mouseClick(f.visible(QStringLiteral("guida_configurazione-2")), Qt::LeftButton);
        // The tap hands the URL to the platform opener instead of playing the video inside the
        // app; last() is the most recent URL opened.
        QCOMPARE(f.platform.urlOpener().last(), QUrl(QStringLiteral("http://haccp.test/api/public/guide/configurazione-2.mp4")));
        // F5 asks the server again.
        QSignalSpy ricarica(f.window.findChild<GuidePubblicate *>(), &StateHolder::changed);
        f.visible(QStringLiteral("guida_home"))->setFocus();
        QTest::keyClick(f.visible(QStringLiteral("guida_home")), Qt::Key_F5);
        QVERIFY(ricarica.count() >= 1);
    }

    // The empty list says to pull down: pulling at the top asks again.
    void emptyList_pullDownAsksAgain()
    {
        AppFixture f;
        f.services->guide = {};
        f.window.findChild<GuidePubblicate *>()->reload();
        settle();
        spawn(apriElencoGuide(f.app));
        QVERIFY(waitFor([&f] { return f.visible(QStringLiteral("ElencoGuideScreen")) != nullptr; }));
        settle();
        QVERIFY(f.visible<QLabel>(QStringLiteral("guideNota"))->text().contains(QStringLiteral("tira giù per riprovare")));
        // The published list changes before the pull, so guida_home appearing proves that a fresh
        // request was made.
        f.services->guide = {QStringLiteral("home")};
        QWidget *viewport = f.visible<QScrollArea>(QStringLiteral("guideScorri"))->viewport();
        // A positive vertical angle delta of 240 is two standard 120-unit notches scrolling up,
        // which at the top of the scroll area counts as a pull down.
        QWheelEvent tiro(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &tiro);
        QVERIFY(waitFor([&f] { return f.visible(QStringLiteral("guida_home")) != nullptr; }));
    }

    // The stand-in serves a placeholder video for published slugs only.
    void standIn_servesPublishedVideos_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("published") << "home.mp4" << 200;
        QTest::newRow("not published") << "utenti.mp4" << 404;
        QTest::newRow("not a video") << "home" << 404;
    }
    void standIn_servesPublishedVideos()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        ApiFixture f;
        // Only home is published, so "utenti.mp4" must get 404, and "home" without ".mp4" gets 404
        // too.
        f.server().store().table(QStringLiteral("guide_pubblicate")).insert({{QStringLiteral("slug"), QStringLiteral("home")}});
        QNetworkAccessManager network;
        // unique_ptr owns the reply and deletes it when each data row ends.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(f.server().baseUrl() + QStringLiteral("/api/public/guide/") + file))));
        QVERIFY(waitFor([&reply] { return reply->isFinished(); }));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        // The content type is only checked when the request succeeds, since a 404 carries no
        // video.
        if (status == 200)
            QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("video/mp4"));
    }
};

QTEST_MAIN(TstGuideVideo)
#include "tst_guide_video.moc"
