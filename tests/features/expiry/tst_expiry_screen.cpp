#include "features/expiry/expiry_screen.h"
#include "widgets/expiry_calendar.h"

#include <QTest>

using namespace haccp;

namespace {

// "id status day" or "id status day parent [parentName]": items dated March 2025.
ExpiryItem voce(qint64 id, int giorno, const char *status = "active", std::optional<qint64> padre = std::nullopt,
                const char *nome = nullptr, const char *nomePadre = nullptr)
{
    ExpiryItem item;
    item.id = id;
    item.productName = nome ? QString::fromUtf8(nome) : QStringLiteral("P%1").arg(id);
    item.expiryDate = QDate(2025, 3, giorno);
    item.status = QString::fromUtf8(status);
    item.parentItemId = padre;
    if (nomePadre)
        item.parentProductName = QString::fromUtf8(nomePadre);
    return item;
}

QList<qint64> ids(const QList<ExpiryItem> &items)
{
    QList<qint64> out;
    for (const auto &i : items)
        out.append(i.id);
    return out;
}

} // namespace

class TstExpiryScreen : public QObject {
    Q_OBJECT
private slots:
    void giorno()
    {
        QCOMPARE(giornoDi(QDate(2025, 3, 7)), QStringLiteral("2025-3-7"));
        QCOMPARE(giornoDi(QDate(2025, 12, 25)), QStringLiteral("2025-12-25"));
    }

    void calendario_data()
    {
        QTest::addColumn<QList<ExpiryItem>>("interi");
        QTest::addColumn<QList<ExpiryItem>>("porzioni");
        QTest::addColumn<QList<qint64>>("voci");
        QTest::addColumn<QStringList>("gruppi"); // "name:id,id"
        QTest::addColumn<QStringList>("sciolte"); // keys

        const QList<ExpiryItem> padre{voce(1, 10, "consumed", std::nullopt, "Ragù")};
        QTest::newRow("portions on the parent's day hide behind it")
            << padre << QList<ExpiryItem>{voce(2, 10, "active", 1), voce(3, 10, "active", 1)} << QList<qint64>{1}
            << QStringList{} << QStringList{};
        QTest::newRow("two portions on another day form a group named by the parent")
            << padre << QList<ExpiryItem>{voce(2, 12, "active", 1), voce(3, 12, "active", 1)} << QList<qint64>{1}
            << QStringList{QStringLiteral("Ragù:2,3")} << QStringList{QStringLiteral("1|2025-3-12")};
        QTest::newRow("a single portion elsewhere is an item of its own, sorted by date")
            << padre << QList<ExpiryItem>{voce(2, 4, "active", 1)} << QList<qint64>{2, 1} << QStringList{}
            << QStringList{QStringLiteral("1|2025-3-4")};
        QTest::newRow("portions without parent always stand alone")
            << QList<ExpiryItem>{} << QList<ExpiryItem>{voce(5, 8), voce(6, 8)} << QList<qint64>{5, 6} << QStringList{}
            << QStringList{QStringLiteral("p5|2025-3-8"), QStringLiteral("p6|2025-3-8")};
        QTest::newRow("unknown parent: named by parent_product_name")
            << QList<ExpiryItem>{} << QList<ExpiryItem>{voce(7, 9, "active", 99, "Fetta", "Torta"), voce(8, 9, "active", 99)}
            << QList<qint64>{} << QStringList{QStringLiteral("Torta:7,8")} << QStringList{QStringLiteral("99|2025-3-9")};
        QTest::newRow("unknown parent without its name: the portion's own name")
            << QList<ExpiryItem>{} << QList<ExpiryItem>{voce(7, 9, "active", 99, "Fetta"), voce(8, 9, "active", 99)}
            << QList<qint64>{} << QStringList{QStringLiteral("Fetta:7,8")} << QStringList{QStringLiteral("99|2025-3-9")};
        QTest::newRow("groups sorted by date, keys in arrival order")
            << padre
            << QList<ExpiryItem>{voce(2, 20, "active", 1), voce(3, 14, "active", 1), voce(4, 20, "active", 1),
                                 voce(5, 14, "active", 1)}
            << QList<qint64>{1} << QStringList{QStringLiteral("Ragù:3,5"), QStringLiteral("Ragù:2,4")}
            << QStringList{QStringLiteral("1|2025-3-20"), QStringLiteral("1|2025-3-14")};
    }
    void calendario()
    {
        QFETCH(QList<ExpiryItem>, interi);
        QFETCH(QList<ExpiryItem>, porzioni);
        QFETCH(QList<qint64>, voci);
        QFETCH(QStringList, gruppi);
        QFETCH(QStringList, sciolte);
        QCOMPARE(ids(vociCalendario(interi, porzioni)), voci);
        QStringList visti;
        for (const auto &g : gruppiPorzioni(interi, porzioni)) {
            QStringList n;
            for (const auto &p : g.porzioni)
                n.append(QString::number(p.id));
            visti.append(g.nome + QLatin1Char(':') + n.join(QLatin1Char(',')));
        }
        QCOMPARE(visti, gruppi);
        QStringList chiavi;
        for (const auto &[k, l] : porzioniSciolte(interi, porzioni))
            chiavi.append(k);
        QCOMPARE(chiavi, sciolte);
    }

    void aperti()
    {
        const QSet<QString> set = divisiAperti({voce(2, 10, "active", 1), voce(3, 12, "active", 1), voce(4, 12)});
        QCOMPARE(set, (QSet<QString>{QStringLiteral("1|2025-3-10"), QStringLiteral("1|2025-3-12")}));
    }

    void colore_data()
    {
        QTest::addColumn<ExpiryItem>("item");
        QTest::addColumn<bool>("aperto");
        QTest::addColumn<uint>("colore");
        QTest::newRow("consumed") << voce(1, 10, "consumed") << false << uint(expiry_colors::kConsumate);
        QTest::newRow("split, portions on its day, future") << voce(1, 10, "consumed") << true << uint(expiry_colors::kInScadenza);
        QTest::newRow("split, portions on its day, past") << voce(1, 2, "consumed") << true << uint(expiry_colors::kScadute);
        QTest::newRow("removed") << voce(1, 2, "removed") << true << uint(expiry_colors::kRimosse);
        QTest::newRow("expired") << voce(1, 4) << false << uint(expiry_colors::kScadute);
        QTest::newRow("today is live") << voce(1, 5) << false << uint(expiry_colors::kInScadenza);
    }
    void colore()
    {
        QFETCH(ExpiryItem, item);
        QFETCH(bool, aperto);
        QFETCH(uint, colore);
        const QSet<QString> set = aperto ? QSet<QString>{QStringLiteral("1|") + giornoDi(item.expiryDate)} : QSet<QString>{};
        QCOMPARE(coloreNelCalendario(item, set, QDate(2025, 3, 5)).rgba(), QRgb(colore));
    }
};

QTEST_MAIN(TstExpiryScreen)
#include "tst_expiry_screen.moc"
