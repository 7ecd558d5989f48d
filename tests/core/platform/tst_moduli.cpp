/*
 * Checks that named entry points resolve from the optional modules, and that a ZIP failure raised
 * through a module reaches the caller as the application's ZipError. The lookup test is
 * data-driven: each row gives a module, a symbol and whether moduleFunction should return a
 * non-null pointer.
 */
#include "core/platform/moduli.h"
#include "core/utils/zip_package.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace haccp;

class TstModuli : public QObject {
    Q_OBJECT
private slots:
    void entryPoints_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<bool>("found");
        QTest::newRow("chart") << QByteArray("haccp_grafici") << QByteArray("haccp_grafico_temperatura") << true;
        QTest::newRow("audio") << QByteArray("haccp_audio") << QByteArray("haccp_lettore_audio") << true;
        QTest::newRow("bluetooth") << QByteArray("haccp_bluetooth") << QByteArray("haccp_centrale_ble") << true;
        QTest::newRow("zip") << QByteArray("haccp_zip") << QByteArray("haccp_estrai_pacchetto") << true;
        // A known module with an unknown symbol, and a module that does not exist: both rows
        // expect a null pointer.
        QTest::newRow("unknown entry point") << QByteArray("haccp_zip") << QByteArray("haccp_nessuna") << false;
        QTest::newRow("missing module") << QByteArray("haccp_nessuno") << QByteArray("haccp_nessuna") << false;
    }
    void entryPoints()
    {
        QFETCH(QByteArray, module);
        QFETCH(QByteArray, symbol);
        QFETCH(bool, found);
        // Failed lookups log a warning that starts with "Module ", and the test declares it as
        // expected.
        if (!found)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Module ")));
        QCOMPARE(moduleFunction(module.constData(), symbol.constData()) != nullptr, found);
    }

    // Through the module, a damaged package still fails with the ZIP error of the application.
    void zipErrorsCrossTheModule()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rotto.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Plain text under a .zip name, so the failure comes from the content and not from a
        // missing file.
        file.write("non è uno zip");
        file.close();
        // The exception must be ZipError (or a type derived from it), not some other exception
        // type.
        QVERIFY_THROWS_EXCEPTION(ZipError, extractPackage(path, dir.filePath(QStringLiteral("out"))));
    }
};

QTEST_MAIN(TstModuli)
#include "tst_moduli.moc"
