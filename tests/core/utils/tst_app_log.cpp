/*
 * Checks the application log against a fixed clock, so every line starts with "08:05:09" and two
 * blanks. Lines logged before a folder is known are held in memory, at most 1000, and written
 * first once init is given a folder. The file agent.log is emptied before a write once it is over
 * the size limit. Each test starts from reset static state. The cases cover a failed append, a
 * message raised while a line is being written, and a file handle that stays open between writes.
 */
#include "core/utils/app_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using haccp::AppLog;

class AppLogTest : public QObject {
    Q_OBJECT

    QString readLog(const QString &dir)
    {
        QFile f(dir + QStringLiteral("/agent.log"));
        // A missing or unreadable file reads as empty text, so a failed write shows up as a
        // content mismatch in QCOMPARE.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

private slots:
    void init()
    {
        // init runs before every test slot; resetting here keeps one test's queued lines and open
        // file from leaking into the next.
        AppLog::resetForTests();
        // Pins every timestamp, so each expected line can be spelled out exactly.
        AppLog::setTimeSource([] { return QTime(8, 5, 9); });
    }

    void linesBeforeInit_areWrittenFirstInOrder()
    {
        QTemporaryDir dir;
        // install alone routes Qt messages into the log with no folder yet, so "primo" and
        // "secondo" wait in memory until init flushes them ahead of "terzo".
        AppLog::install();
        qDebug().noquote() << "primo";
        qDebug().noquote() << "secondo";
        AppLog::init(dir.path());
        qDebug().noquote() << "terzo";
        QCOMPARE(readLog(dir.path()), QStringLiteral("08:05:09  primo\n08:05:09  secondo\n08:05:09  terzo\n"));
    }

    void taggedLine_carriesTheTimeTwice()
    {
        QTemporaryDir dir;
        AppLog::init(dir.path());
        // riga writes the tag and a time of its own after the log's stamp, which is why the time
        // appears twice.
        AppLog::riga(QStringLiteral("Ulma avviata"), QStringLiteral("APP"));
        QCOMPARE(readLog(dir.path()), QStringLiteral("08:05:09  [APP] 08:05:09 Ulma avviata\n"));
    }

    void messageWithLineBreaks_onlyFirstLineTimed()
    {
        QTemporaryDir dir;
        AppLog::init(dir.path());
        // Only the first line of the message gets the stamp; "due" follows bare on its own line.
        qDebug().noquote() << "uno\ndue";
        QCOMPARE(readLog(dir.path()), QStringLiteral("08:05:09  uno\ndue\n"));
    }

    void pending_keepsOnlyLast1000()
    {
        QTemporaryDir dir;
        // With no folder, 1001 lines overflow the 1000-line queue; the oldest, "1", is dropped, so
        // "2" leads after the flush.
        for (int i = 1; i <= 1001; ++i)
            AppLog::appendDirect(QString::number(i));
        QCOMPARE(AppLog::pendingCount(), 1000);
        AppLog::init(dir.path());
        const QStringList lines = readLog(dir.path()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.first(), QStringLiteral("08:05:09  2"));
        QCOMPARE(lines.last(), QStringLiteral("08:05:09  1001"));
    }

    void sizeLimit_data()
    {
        QTest::addColumn<int>("existingBytes");
        QTest::addColumn<bool>("emptied");
        // 512000 bytes sits exactly at the limit and is still appended to, while 512001 triggers
        // emptying before the write.
        QTest::newRow("exactly the limit is appended to") << 512000 << false;
        QTest::newRow("one byte over is emptied first") << 512001 << true;
    }
    void sizeLimit()
    {
        QFETCH(int, existingBytes);
        QFETCH(bool, emptied);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("agent.log")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(existingBytes, 'x'));
        f.close();
        AppLog::init(dir.path());
        AppLog::appendDirect(QStringLiteral("nuova"));
        const QString content = readLog(dir.path());
        // 16 is the length of "08:05:09  nuova\n": 8 + 2 + 5 + 1.
        QCOMPARE(content.size(), emptied ? 16 : existingBytes + 16);
        QVERIFY(content.endsWith(QStringLiteral("08:05:09  nuova\n")));
    }

    void failedAppend_nextLineStillWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("agent.log"));
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be: appends fail
        AppLog::init(dir.path());
        // Lost, because agent.log is a folder; once the folder is gone, the next append must still
        // create the file and write.
        AppLog::appendDirect(QStringLiteral("persa"));
        QVERIFY(QDir(path).removeRecursively());
        AppLog::appendDirect(QStringLiteral("scritta"));
        QCOMPARE(readLog(dir.path()), QStringLiteral("08:05:09  scritta\n"));
    }

    void messageRaisedWhileWriting_isKeptRightAfterTheLine()
    {
        QTemporaryDir dir;
        AppLog::init(dir.path());
        int writes = 0;
        // As a warning of the file itself would: raised under the log's own lock.
        AppLog::setWriteHook([&writes] {
            // Only the first write raises the warning, so writing "dentro" does not raise another
            // one through the same hook.
            if (writes++ == 0)
                qWarning().noquote() << "dentro";
        });
        // A printing service's own line: written outside Qt's message handler.
        AppLog::appendDirect(QStringLiteral("fuori"));
        // Clearing the hook lets "dopo" go through Qt's handler normally, proving "dentro" was
        // placed before it.
        AppLog::setWriteHook({});
        qDebug().noquote() << "dopo";
        QCOMPARE(readLog(dir.path()), QStringLiteral("08:05:09  fuori\n08:05:09  dentro\n08:05:09  dopo\n"));
    }

    void fileStaysOpenBetweenLines_andStillKeepsTheSizeRule()
    {
        QTemporaryDir dir;
        AppLog::init(dir.path());
        AppLog::appendDirect(QStringLiteral("uno"));
        // The open file follows a rename; a file opened per line would start anew.
        const QString moved = dir.filePath(QStringLiteral("agent.old"));
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("agent.log")), moved));
        AppLog::appendDirect(QStringLiteral("due"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("agent.log"))));
        QFile old(moved);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()), QStringLiteral("08:05:09  uno\n08:05:09  due\n"));
        old.close();

        // A single line of kMaxBytes characters pushes the still-open renamed file over the limit,
        // so the next write empties it and leaves only "tre".
        AppLog::appendDirect(QString(int(AppLog::kMaxBytes), u'x'));
        AppLog::appendDirect(QStringLiteral("tre"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()), QStringLiteral("08:05:09  tre\n"));
    }

    void missingFolder_keepsCollecting()
    {
        // An empty folder gives the log nowhere to write, so lines stay queued in memory.
        AppLog::init(QString());
        AppLog::appendDirect(QStringLiteral("in memoria"));
        QCOMPARE(AppLog::pendingCount(), 1);
    }
};

QTEST_GUILESS_MAIN(AppLogTest)
#include "tst_app_log.moc"
