#include "core/auth/auth_storage.h"
#include "core/theme/app_theme.h"
#include "support/test_platform.h"

#include <QApplication>
#include <QLabel>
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

    void helpers_followTheThemeInForce()
    {
        QWidget widget;
        auto *child = new QWidget(&widget);
        QApplication::setPalette(buildDarkTheme().palette);
        QCOMPARE(dangerOf(child).rgba(), 0xFFF87171u);
        QCOMPARE(accentOf(child).rgba(), 0xFF14B8A6u);
        QApplication::setPalette(buildLightTheme().palette);
        QCOMPARE(dangerOf(child).rgba(), 0xFFDC2626u);
        QCOMPARE(warningOf(child).rgba(), 0xFFC2410Cu);
        // A style sheet that paints the widget dark does not make the theme dark.
        child->setStyleSheet(QStringLiteral("background: #000000;"));
        QVERIFY(!isDarkContext(child));
        // A page that fixes its own theme (the start-up page) is read as such.
        widget.setProperty(kTemaScuroProperty, true);
        QVERIFY(isDarkContext(child));
    }

    // A change of theme reaches a widget many times (the palette, then every style sheet polished
    // again): its colours are applied once per change, so the window repaints at once.
    void followers_applyOncePerChange()
    {
        const AppTheme light = buildLightTheme();
        const AppTheme dark = buildDarkTheme();
        QApplication::setPalette(light.palette);
        qApp->setStyleSheet(light.styleSheet);
        QWidget top;
        auto *child = new QWidget(&top);
        auto *label = new QLabel(QStringLiteral("Frigo"), child);
        int tops = 0;
        int labels = 0;
        onThemeChange(&top, [&] {
            ++tops;
            child->setStyleSheet(QStringLiteral("background: %1;").arg(themeColors(isDarkContext(child)).surface.name()));
        });
        onThemeChange(label, [&] {
            ++labels;
            label->setStyleSheet(QStringLiteral("color: %1;").arg(mutedOf(label).name()));
        });
        top.show();
        QCoreApplication::processEvents();
        tops = labels = 0;
        for (const AppTheme *theme : {&dark, &light}) {
            QApplication::setPalette(theme->palette);
            qApp->setStyleSheet(theme->styleSheet);
            QCoreApplication::processEvents();
        }
        QCOMPARE(tops, 2);
        QCOMPARE(labels, 2);
        // The colours follow the theme in force.
        QCOMPARE(label->styleSheet(), QStringLiteral("color: %1;").arg(themeColors(false).muted.name()));
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
