// The readers that find their fields in one pass (json::Keys) against the same rules applied key by
// key, on long runs of varied objects: the pass remembers the keys of the last object, so what
// matters is how objects follow each other (same keys, a key more or fewer, a key renamed).

#include "models/haccp.h"
#include "models/json_read.h"
#include "models/stock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <variant>

using namespace haccp;

namespace {

// Readings read key by key.
TemperatureLog logByKey(const QJsonObject &json)
{
    TemperatureLog l;
    l.pointId = json::integerOrZero(json, QStringLiteral("point_id"));
    l.logTime = json::textOpt(json, QStringLiteral("log_time"));
    l.temperature = json::decimal(json, QStringLiteral("temperature")).value_or(0);
    l.inRange = json::boolean(json, QStringLiteral("in_range"), true);
    json::requiredCalendarDate(json, QStringLiteral("log_date"));
    json::checkTexts(json, {QLatin1StringView("operator_name"), QLatin1StringView("photo_url"),
                            QLatin1StringView("notes"), QLatin1StringView("point_name"),
                            QLatin1StringView("point_type")});
    return l;
}

// Lots read entry by entry, each key copied out and compared.
Lot lotByKey(const QJsonObject &json)
{
    Lot l;
    bool created = false;
    for (auto it = json.constBegin(), end = json.constEnd(); it != end; ++it) {
        const QString key = it.key();
        const QJsonValue v = *it;
        const bool absent = v.isNull() || v.isUndefined();
        const auto text = [&]() -> std::optional<QString> {
            if (absent)
                return std::nullopt;
            if (!v.isString())
                json::unreadable(key, QStringLiteral("non è un testo"));
            return v.toString();
        };
        const auto decimal = [&]() -> std::optional<double> {
            if (absent)
                return std::nullopt;
            return v.isDouble() ? v.toDouble() : json::decimalOfText(json::textFormOf(v));
        };
        if (key == u"id")
            l.id = json::asInt(v).value_or(0);
        else if (key == u"expiry_item_id")
            l.expiryItemId = json::asInt(v).value_or(0);
        else if (key == u"parent_lot_id")
            l.parentLotId = json::asInt(v);
        else if (key == u"lot_code")
            l.lotCode = text().value_or(QString());
        else if (key == u"quantity")
            l.quantity = decimal();
        else if (key == u"residuo")
            l.residuo = decimal();
        else if (key == u"unit")
            l.unit = text().value_or(QStringLiteral("pz"));
        else if (key == u"qr_token")
            l.qrToken = text().value_or(QString());
        else if (key == u"notes")
            l.notes = text();
        else if (key == u"expiry_date")
            l.expiryDate = absent ? std::nullopt : json::calendarDateOfText(json::textFormOf(v));
        else if (key == u"item_status")
            l.itemStatus = text();
        else if (key == u"operator_name" || key == u"product_name" || key == u"batch_code")
            text();
        else if (key == u"created_at")
            created = v.isString() && json::parseIso(v.toString());
    }
    if (!created)
        json::unreadable(QStringLiteral("created_at"), QStringLiteral("non è una data e ora"));
    if (!l.residuo)
        l.residuo = l.quantity;
    return l;
}

// A record, or the message of the error that made it unreadable.
template<typename T>
using Outcome = std::variant<T, QString>;

template<typename T>
Outcome<T> outcome(T (*read)(const QJsonObject &), const QJsonObject &o)
{
    try {
        return read(o);
    } catch (const ParseError &e) {
        return e.message();
    }
}

const QList<QJsonValue> &oddValues()
{
    static const QList<QJsonValue> values{
        QJsonValue(),
        QJsonValue(QStringLiteral("")),
        QJsonValue(QStringLiteral("12.5")),
        QJsonValue(QStringLiteral(" -3 ")),
        QJsonValue(QStringLiteral("dodici")),
        QJsonValue(QStringLiteral("2025-03-01")),
        QJsonValue(QStringLiteral("2025-02-30")),
        QJsonValue(QStringLiteral("2025-13-40")),
        QJsonValue(QStringLiteral("2025-03-01T10:00:00Z")),
        QJsonValue(QStringLiteral("+002025-03-30T10:00+01")),
        QJsonValue(QStringLiteral("-0044-03-15 10:00:00.5")),
        QJsonValue(QStringLiteral("2025-03-01T24:00")),
        QJsonValue(QStringLiteral("08:30:00")),
        QJsonValue(QString::fromUtf8("città")),
        QJsonValue(7),
        QJsonValue(-7.9),
        QJsonValue(1e300),
        QJsonValue(20250301),
        QJsonValue(true),
        QJsonValue(false),
        QJsonValue(QJsonArray{1, QStringLiteral("a")}),
        QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}),
    };
    return values;
}

// Keys the readers do not know, sorting before, among and after theirs; some are one letter away
// from a known key, so that an object of the same size has them where the last had the known one.
const QStringList &strangerKeys()
{
    static const QStringList keys{QStringLiteral("aaa"), QStringLiteral("created_au"), QStringLiteral("in_rangf"),
                                  QStringLiteral("lot_codf"), QStringLiteral("notez"), QStringLiteral("point_nama"),
                                  QStringLiteral("zzz"), QString::fromUtf8("città"),
                                  QStringLiteral("una_chiave_molto_lunga_oltre_trentadue_caratteri")};
    return keys;
}

// Objects that follow each other as the answers of a backend would, with faults: runs of the same
// keys, then a key removed, renamed, added or given a value of another kind.
QList<QJsonObject> variations(const QJsonObject &base, quint32 seed, int count)
{
    QRandomGenerator random(seed);
    QList<QJsonObject> out;
    QJsonObject current = base;
    for (int i = 0; i < count; ++i) {
        if (random.bounded(4) == 0) {
            QJsonObject next = base;
            const QStringList keys = base.keys();
            const int changes = 1 + int(random.bounded(3));
            for (int c = 0; c < changes; ++c) {
                const QString key = keys[random.bounded(int(keys.size()))];
                const QString stranger = strangerKeys()[random.bounded(int(strangerKeys().size()))];
                const QJsonValue odd = oddValues()[random.bounded(int(oddValues().size()))];
                switch (random.bounded(4)) {
                case 0: // gone
                    next.remove(key);
                    break;
                case 1: // renamed: the object keeps its size
                    next.insert(stranger, next.take(key));
                    break;
                case 2: // a key more
                    next.insert(stranger, odd);
                    break;
                default: // another kind of value
                    next.insert(key, odd);
                    break;
                }
            }
            current = next;
        } else if (random.bounded(3) == 0) {
            current = base;
        }
        out.append(current);
    }
    return out;
}

QJsonObject baseReading()
{
    return QJsonDocument::fromJson(R"({"id": 100001, "point_id": 2, "point_name": "Frigo latticini",
        "point_type": "fridge", "log_date": "2025-03-02", "log_time": "2025-03-02T00:07:00.000Z",
        "temperature": "2.10", "in_range": true, "min_threshold": "0.00", "max_threshold": "4.00",
        "operator_name": "Operatore 1", "notes": null, "photo_url": null})")
        .object();
}

QJsonObject baseLot()
{
    return QJsonDocument::fromJson(R"({"id": 200001, "expiry_item_id": 50001, "parent_lot_id": 200000,
        "lot_code": "L0-1", "quantity": "0.750", "residuo": "0.250", "unit": "kg", "qr_token": "q000001Zx8_kP-3vTn0aBc",
        "notes": null, "expiry_date": "2025-03-02", "item_status": "active", "operator_name": "Operatore 1",
        "product_name": "Prosciutto cotto", "batch_code": "B0", "created_at": "2025-03-02T09:01:00+01:00"})")
        .object();
}

} // namespace

class OnePassReadersTest : public QObject {
    Q_OBJECT
private slots:
    void readingsAsKeyByKey()
    {
        for (quint32 seed = 1; seed <= 20; ++seed) {
            const QList<QJsonObject> objects = variations(baseReading(), seed, 300);
            for (qsizetype i = 0; i < objects.size(); ++i) {
                const auto expected = outcome(&logByKey, objects[i]);
                const auto actual = outcome(&TemperatureLog::fromJson, objects[i]);
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("seed %1, object %2: %3")
                                         .arg(seed)
                                         .arg(i)
                                         .arg(QString::fromUtf8(QJsonDocument(objects[i]).toJson(QJsonDocument::Compact)))));
            }
        }
    }

    void lotsAsKeyByKey()
    {
        for (quint32 seed = 1; seed <= 20; ++seed) {
            const QList<QJsonObject> objects = variations(baseLot(), seed, 300);
            for (qsizetype i = 0; i < objects.size(); ++i) {
                const auto expected = outcome(&lotByKey, objects[i]);
                const auto actual = outcome(&Lot::fromJson, objects[i]);
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("seed %1, object %2: %3")
                                         .arg(seed)
                                         .arg(i)
                                         .arg(QString::fromUtf8(QJsonDocument(objects[i]).toJson(QJsonDocument::Compact)))));
            }
        }
    }

    // A key of the wrong kind where the last object had a key the reader does not check, and a
    // checked key renamed: the pass that trusts the last object's keys must still tell them apart.
    void sameSizeDifferentKeys()
    {
        QJsonObject reading = baseReading();
        QVERIFY(std::holds_alternative<TemperatureLog>(outcome(&TemperatureLog::fromJson, reading)));
        // As many keys, "notes" one place earlier (where "min_threshold" was) and a number.
        QJsonObject swapped = reading;
        swapped.remove(QStringLiteral("min_threshold"));
        swapped.insert(QStringLiteral("notez"), QStringLiteral("x"));
        swapped.insert(QStringLiteral("notes"), 5);
        QCOMPARE(swapped.size(), reading.size());
        const auto refused = outcome(&TemperatureLog::fromJson, swapped);
        QVERIFY(std::holds_alternative<QString>(refused));
        QVERIFY(std::get<QString>(refused).contains(u"\"notes\""));

        QJsonObject renamed = reading;
        renamed.insert(QStringLiteral("notez"), 5);
        renamed.remove(QStringLiteral("notes"));
        QVERIFY(std::holds_alternative<TemperatureLog>(outcome(&TemperatureLog::fromJson, renamed)));
        QJsonObject lateTime = reading;
        lateTime.insert(QStringLiteral("log_timf"), lateTime.take(QStringLiteral("log_time")));
        QCOMPARE(outcome(&TemperatureLog::fromJson, lateTime), outcome(&logByKey, lateTime));
        QVERIFY(!std::get<TemperatureLog>(outcome(&TemperatureLog::fromJson, lateTime)).logTime);
    }

    void isoCheckAgreesWithParse()
    {
        for (const QJsonValue &v : oddValues()) {
            if (v.isString())
                QCOMPARE(json::isIso(v.toString()), json::parseIso(v.toString()).has_value());
        }
        QCOMPARE(json::parseIso(QStringLiteral("-0044-03-15")), QDateTime(QDate(-44, 3, 15), QTime(0, 0)));
    }
};

QTEST_GUILESS_MAIN(OnePassReadersTest)
#include "tst_one_pass_readers.moc"
