/*
 * Checks that Material icon glyphs are looked up only by exact name, with style endings leading
 * back to their base glyph. It also checks that lookup and drawing agree. drawn paints a name at
 * 32×32 in black onto a transparent image, and blank reports whether every pixel stayed fully
 * transparent. The data rows cover the ends of the name list, variant endings, names that only
 * look like variants, and names that must not match.
 */
#include "widgets/app_icons.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace haccp;

namespace {

QImage drawn(const QString &name)
{
    // Cleared to transparent, so any pixel the icon paints has nonzero alpha.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMaterialIcon(painter, QRectF(0, 0, 32, 32), name, Qt::black);
    return image;
}

bool blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

class AppIconsTest : public QObject {
    Q_OBJECT
private slots:
    void glyphsAreFoundByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("first of the list") << QStringLiteral("10k") << true;
        QTest::newRow("last of the list") << QStringLiteral("zoom_out_map") << true;
        QTest::newRow("plain") << QStringLiteral("home") << true;
        QTest::newRow("outlined variant") << QStringLiteral("home_outlined") << true;
        QTest::newRow("rounded variant") << QStringLiteral("thermostat_rounded") << true;
        // Found even though the name itself ends like a variant.
        QTest::newRow("name of its own ending like a variant") << QStringLiteral("pie_chart_outlined") << true;
        QTest::newRow("outline inside the name") << QStringLiteral("check_box_outline_blank") << true;
        QTest::newRow("unknown") << QStringLiteral("no_such_icon") << false;
        QTest::newRow("unknown with a variant ending") << QStringLiteral("no_such_icon_sharp") << false;
        QTest::newRow("only the ending") << QStringLiteral("_sharp") << false;
        QTest::newRow("prefix of a name") << QStringLiteral("hom") << false;
        // An empty name, a name with a non-Latin-1 character, and a bare hex code are all
        // rejected.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not Latin-1") << QStringLiteral("home\u20ac") << false;
        QTest::newRow("code instead of name") << QStringLiteral("e88a") << false;
    }
    void glyphsAreFoundByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(hasMaterialIcon(name), found);
        // A name that is found must paint at least one pixel, and an unknown one must paint none.
        QCOMPARE(blank(drawn(name)), !found);
    }

    void aVariantDrawsTheGlyphOfItsBase()
    {
        // The images are compared pixel by pixel, so the outlined name must draw exactly the base
        // glyph, and different bases must differ.
        QCOMPARE(drawn(QStringLiteral("home_outlined")), drawn(QStringLiteral("home")));
        QVERIFY(drawn(QStringLiteral("home")) != drawn(QStringLiteral("thermostat")));
    }
};

QTEST_MAIN(AppIconsTest)
#include "tst_app_icons.moc"
