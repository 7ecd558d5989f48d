#include "core/auth/auth_storage.h"
#include "core/theme/app_theme.h"
#include "support/test_platform.h"

#include <QTest>
#include <QWidget>

using namespace haccp;
using test::await;

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void storedMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("missing") << QString() << int(ThemeMode::System);
        QTest::newRow("dark") << "dark" << int(ThemeMode::Dark);
        QTest::newRow("light") << "light" << int(ThemeMode::Light);
        QTest::newRow("anything else") << "notte" << int(ThemeMode::System);
    }
    void storedMode()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs);
        if (!stored.isNull())
            await(storage.setDarkMode(stored));
        QCOMPARE(int(ThemeModeController(storage).mode()), mode);
    }

    void choosingSystem_storesAuto()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        AuthStorage storage(*prefs);
        await(storage.setDarkMode(QStringLiteral("dark")));
        ThemeModeController controller(storage);
        await(controller.set(ThemeMode::System));
        QCOMPARE(storage.darkMode(), QStringLiteral("auto"));
        QCOMPARE(int(controller.mode()), int(ThemeMode::System));
    }

    void helpers_followThePaletteInForce()
    {
        QWidget dark;
        dark.setPalette(buildDarkTheme().palette);
        QWidget light;
        light.setPalette(buildLightTheme().palette);
        QCOMPARE(dangerOf(&dark).rgba(), 0xFFF87171u);
        QCOMPARE(dangerOf(&light).rgba(), 0xFFDC2626u);
        QCOMPARE(accentOf(&dark).rgba(), 0xFF14B8A6u);
        QCOMPARE(warningOf(&light).rgba(), 0xFFC2410Cu);
    }
};

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
