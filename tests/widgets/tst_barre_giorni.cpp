/*
 * Checks how BarreGiorni::colonne turns DatiBarre (days, per-day segments, an optional maximum,
 * stacked or side by side, a height) into one ColonnaBarre per day with pieces, a value and a
 * label. It also checks how the widget maps points to bars and joins tooltips, and how
 * Legenda::disponi flows legend entries onto lines. descrivi flattens a whole column list into one
 * string, so each data row of colonne compares scale, minimum heights, faded pieces, values and
 * labels at once.
 */
#include "widgets/barre_giorni.h"

#include <QTest>

using namespace haccp;

namespace {

const QColor kRosso(200, 0, 0);
const QColor kBlu(0, 0, 200);
// The empty-strip colour handed to colonne(). descrivi recognises the empty strip only by equality
// with it, so it must differ from both segment colours.
const QColor kVuoto(90, 90, 90);

// Each column as "heights value label", heights bottom to top (or left to right), "~" marking a
// faded piece and "_" the empty strip.
QString descrivi(const QList<ColonnaBarre> &cols)
{
    QStringList out;
    for (const ColonnaBarre &c : cols) {
        QStringList pezzi;
        for (const PezzoBarra &p : c.pezzi) {
            // Only heights are kept, so a row checks the scale, the 3-pixel minimum and the cap,
            // not where the pieces sit.
            QString h = QString::number(p.rect.height());
            // The kVuoto test comes first. Any other piece with alpha below 1 is a faded one, as
            // colonne draws a zero segment side by side.
            if (p.colore == kVuoto)
                h = QStringLiteral("_") + h;
            else if (p.colore.alphaF() < 1)
                h = QStringLiteral("~") + h;
            pezzi.append(h);
        }
        // An empty value or label prints as "-". Columns with a zero total, and every column side
        // by side, carry no value.
        out.append(QStringLiteral("%1 %2 %3").arg(pezzi.join(u'+'), c.valore.isEmpty() ? QStringLiteral("-") : c.valore,
                                                   c.etichetta.isEmpty() ? QStringLiteral("-") : c.etichetta));
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

class BarreGiorniTest : public QObject {
    Q_OBJECT

private slots:
    // Height 78 leaves a bar area of 40 pixels.
    void colonne_data()
    {
        QTest::addColumn<QList<QList<double>>>("valori");
        QTest::addColumn<double>("massimo"); // -1: computed
        QTest::addColumn<bool>("affiancate");
        QTest::addColumn<QString>("atteso");
        // Totals 0, 0 and nothing. Every column, even the one without segments, becomes a 3-pixel
        // empty strip with no value.
        const QList<QList<double>> zeri{{0, 0}, {0}, {}};
        QTest::newRow("all zero, stacked") << zeri << -1.0 << false << "_3 - 3; _3 - 4; _3 - oggi";
        QTest::newRow("all zero, side by side") << zeri << -1.0 << true << "_3 - 3; _3 - 4; _3 - oggi";
        // The largest total is 4, so 4 maps to 40 pixels and 1 to 10. Day one stacks 10+10 with
        // value 2; day two's zero segment adds no piece.
        QTest::newRow("stacked against the largest total")
            << QList<QList<double>>{{1, 1}, {2, 0}, {4, 0}} << -1.0 << false << "10+10 2 3; 20 2 4; 40 4 oggi";
        // With massimo 100, a value of 1 scales to 0.4 pixels and is raised to 3. A value of 150
        // is capped at the 40-pixel area while its value still reads 150.
        QTest::newRow("under 3 pixels and above the maximum")
            << QList<QList<double>>{{1}, {150}, {100}} << 100.0 << false << "3 1 3; 40 150 4; 40 100 oggi";
        // Side by side, the scale is the largest single segment (4), not the largest total (5). So
        // 2 is 20 pixels and 1 is 10. A zero next to a non-zero is faded, an all-zero day is the
        // empty strip, and no values print.
        QTest::newRow("side by side: a zero segment is a faded 2-pixel bar")
            << QList<QList<double>>{{2, 0}, {4, 1}, {0, 0}} << -1.0 << true << "20+~2 - 3; 40+10 - 4; _3 - oggi";
        // A maximum of 0 leaves nothing to scale against, so each day is the empty strip, yet the
        // totals 2 and 1 are still printed.
        QTest::newRow("maximum 0 draws the empty strip") << QList<QList<double>>{{2}, {1}, {0}} << 0.0 << false << "_3 2 3; _3 1 4; _3 - oggi";
    }
    void colonne()
    {
        QFETCH(QList<QList<double>>, valori);
        QFETCH(double, massimo);
        QFETCH(bool, affiancate);
        QFETCH(QString, atteso);
        DatiBarre dati;
        dati.altezza = 78;
        dati.affiancate = affiancate;
        // A negative massimo leaves the field unset, so colonne derives the scale from the data.
        if (massimo >= 0)
            dati.massimo = massimo;
        for (int i = 0; i < valori.size(); ++i) {
            // One consecutive day per column from 3 March, so labels read 3, 4 and then "oggi" for
            // the last column instead of 5.
            dati.giorni.append(QDate(2025, 3, 3 + i));
            QList<SegmentoBarra> segmenti;
            for (int s = 0; s < valori[i].size(); ++s)
                segmenti.append({valori[i][s], s == 0 ? kRosso : kBlu});
            dati.segmenti.append(segmenti);
        }
        QCOMPARE(descrivi(BarreGiorni::colonne(dati, 300, kVuoto)), atteso);
    }

    void pila_staysInItsColumnFromTheBottomUp()
    {
        DatiBarre dati;
        dati.altezza = 78;
        dati.giorni = {QDate(2025, 3, 4), std::nullopt};
        // Totals 4 and 1: the first day's two segments of 2 stack, and the larger total, 4, sets
        // the scale.
        dati.segmenti = {{{2, kRosso}, {2, kBlu}}, {{1, kRosso}}};
        const QList<ColonnaBarre> cols = BarreGiorni::colonne(dati, 200, kVuoto);
        // Columns split the width evenly, 200 / 2 = 100 each, and take the widget's full height.
        QCOMPARE(cols[0].area, QRectF(0, 0, 100, 78));
        QCOMPARE(cols[1].area, QRectF(100, 0, 100, 78));
        // Bottom at 78 - 16 - 4; the second piece 2 pixels above the first; only the top rounded.
        QCOMPARE(cols[0].pezzi[0].rect.bottom(), 58.0);
        QCOMPARE(cols[0].pezzi[1].rect.bottom(), cols[0].pezzi[0].rect.top() - 2);
        QCOMPARE(cols[0].pezzi[0].colore, kRosso);
        QCOMPARE(cols[0].pezzi[0].raggio, 0.0);
        QCOMPARE(cols[0].pezzi[1].raggio, 4.0);
        QVERIFY(cols[0].pezzi[0].rect.left() >= 0 && cols[0].pezzi[0].rect.right() <= 100);
        // ultima marks the last column even when its date is nullopt.
        QVERIFY(cols[1].ultima && !cols[0].ultima);
    }

    void etichette_fallBackWhenTheFunctionGivesNone()
    {
        DatiBarre dati;
        dati.giorni = {QDate(2025, 3, 4), std::nullopt, QDate(2025, 3, 6), QDate(2025, 3, 7)};
        dati.segmenti = {{}, {}, {}, {}};
        // The function's label wins where it gives one. Otherwise the day number is used, "-" for
        // a nullopt date, and the last column is "oggi" whatever its date.
        dati.etichetta = [](int i) -> std::optional<QString> {
            if (i == 0)
                return QStringLiteral("mar");
            return std::nullopt;
        };
        QCOMPARE(descrivi(BarreGiorni::colonne(dati, 400, kVuoto)), QStringLiteral("_3 - mar; _3 - -; _3 - 6; _3 - oggi"));
        // 84 leaves 46 and 78 leaves 40, so 38 pixels are taken off. At 30 the result is 3, not a
        // negative area.
        QCOMPARE(BarreGiorni::areaBarre(30), 3.0);
        QCOMPARE(BarreGiorni::areaBarre(84), 46.0);
    }

    void tap_showsTheBarsTooltip()
    {
        DatiBarre dati;
        dati.giorni = {QDate(2025, 3, 4), QDate(2025, 3, 5)};
        dati.segmenti = {{{1, kRosso}}, {{2, kRosso}}};
        dati.tooltip = [](int i) { return QStringLiteral("giorno %1").arg(i); };
        BarreGiorni chart(dati);
        chart.resize(200, 78);
        // 200 pixels over two bars: x 10 is bar 0, x 150 is bar 1, and x 250, past the width, is
        // none (-1).
        QCOMPARE(chart.barraIn(QPoint(10, 40)), 0);
        QCOMPARE(chart.barraIn(QPoint(150, 40)), 1);
        QCOMPARE(chart.barraIn(QPoint(250, 40)), -1);
        QCOMPARE(chart.height(), 78);
        QCOMPARE(chart.accessibleDescription(), QStringLiteral("giorno 0; giorno 1"));
    }

    void legenda_flowsOntoNewLines()
    {
        // Each x is the previous x plus that entry's width plus 14: 0, then 40+14 = 54, then
        // 54+50+14 = 118, all within 200.
        const QList<QPointF> oneLine = Legenda::disponi({40, 50, 30}, 200, 14);
        QCOMPARE(oneLine, (QList<QPointF>{{0, 0}, {54, 0}, {118, 0}}));
        const QList<QPointF> wrapped = Legenda::disponi({40, 50, 30}, 100, 14);
        QCOMPARE(wrapped, (QList<QPointF>{{0, 0}, {0, 18}, {64, 18}}));
        // An entry wider than the line still takes a line of its own.
        QCOMPARE(Legenda::disponi({120, 10}, 100, 14), (QList<QPointF>{{0, 0}, {0, 18}}));

        Legenda legend({{kRosso, QStringLiteral("Allarmi di temperatura")}, {kBlu, QStringLiteral("Non conformità")}});
        // A narrow width wraps the two long labels onto more lines, so the preferred height grows.
        QVERIFY(legend.heightForWidth(80) > legend.heightForWidth(1000));
        QCOMPARE(legend.accessibleName(), QStringLiteral("Allarmi di temperatura, Non conformità"));
    }
};

QTEST_MAIN(BarreGiorniTest)
#include "tst_barre_giorni.moc"
