/*
 * Checks how the venue models read server JSON and write it back. The models covered are printer
 * and broker settings, broker status, sensors and Zigbee devices, suppliers, frying-oil state,
 * document metadata and delivery-note lines. Each case builds an object from JSON text with obj,
 * calls the model's fromJson or toJson, and compares fields or the compact text. A failed read
 * surfaces as ParseError, and readable turns each read into "ok" or that error's message, so a row
 * can expect either a result or an exact sentence. Each _data slot feeds rows to the slot of the
 * same name through QFETCH.
 */
#include "core/errors.h"
#include "models/document_meta.h"
#include "models/fornitore.h"
#include "models/olio.h"
#include "models/riga_bolla.h"
#include "models/venue_device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace haccp;

namespace {

// Malformed text or a top-level array gives an empty object, so a typo in a literal reads as {}
// instead of failing here.
QJsonObject obj(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject &o)
{
    // QJsonObject keeps its keys sorted, which is why every expected string lists its keys in
    // alphabetical order.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// "ok" or the sentence of the failure.
QString readable(const std::function<void()> &read)
{
    // Only ParseError is caught: any other exception escapes the helper and fails the test.
    try {
        read();
        return QStringLiteral("ok");
    } catch (const ParseError &e) {
        return e.message();
    }
}

} // namespace

// Lets QTest::addColumn<RigaBolla> and QFETCH carry a whole delivery line through the data rows.
Q_DECLARE_METATYPE(haccp::RigaBolla)

class VenueRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void printerAndBroker_defaultsAndWriteBack()
    {
        // An empty object yields every default: port 9100, 80 mm paper, 40 by 30 mm labels with a
        // 2 mm gap, the escpos language and an empty host.
        const PrinterConfig printer = PrinterConfig::fromJson({});
        QCOMPARE(compact(printer.toJson()),
                 QStringLiteral("{\"label_gap_mm\":2,\"label_height_mm\":30,\"label_width_mm\":40,\"language\":\"escpos\","
                                "\"printer_host\":\"\",\"printer_port\":9100,\"width_mm\":80}"));
        // Writing then reading must give back an equal config, so every written key must be read
        // back unchanged.
        QCOMPARE(PrinterConfig::fromJson(printer.toJson()), printer);
        // A port sent as the digit string "9101" is converted to the integer 9101.
        QCOMPARE(PrinterConfig::fromJson(obj("{\"printer_port\": \"9101\", \"language\": \"tspl\"}")).printerPort, 9101);

        const MqttConfig broker = MqttConfig::fromJson(obj("{\"broker_url\": \"mqtt://10.0.0.5\", \"password\": \"\"}"));
        // Unsent fields default to the zigbee2mqtt base topic, an empty username and is_active
        // true.
        QCOMPARE(compact(broker.toJson()), QStringLiteral("{\"base_topic\":\"zigbee2mqtt\",\"broker_url\":\"mqtt://10.0.0.5\","
                                                          "\"is_active\":true,\"password\":\"\",\"username\":\"\"}"));
        // Unlike the printer port, a boolean sent as text is refused rather than converted.
        QVERIFY(readable([] { MqttConfig::fromJson(obj("{\"is_active\": \"true\"}")); }) != QStringLiteral("ok"));
    }

    void brokerState_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("bridge"); // "-": none
        // An empty object has neither state nor status, so it reads as disconnected.
        QTest::newRow("empty") << "{}" << "disconnected" << "-";
        QTest::newRow("status connesso") << "{\"status\": \"connesso\"}" << "connected" << "-";
        // A boolean connected flag overrides whatever the state key says.
        QTest::newRow("connected flag wins") << "{\"state\": \"error\", \"connected\": true}" << "connected" << "-";
        // The text "true" is not the flag, so nothing marks the broker connected.
        QTest::newRow("connected flag as text") << "{\"connected\": \"true\"}" << "disconnected" << "-";
        // The Italian "errore" maps to "error", but only in lower case; "ERRORE" is kept verbatim.
        QTest::newRow("errore") << "{\"state\": \"errore\"}" << "error" << "-";
        QTest::newRow("ERRORE stays as sent") << "{\"state\": \"ERRORE\"}" << "ERRORE" << "-";
        // A null state counts as absent, and the status key is read instead.
        QTest::newRow("null state falls to status") << "{\"state\": null, \"status\": \"connected\"}" << "connected" << "-";
        QTest::newRow("other state, bridge") << "{\"state\": \"connecting\", \"bridge_state\": \"online\"}" << "connecting" << "online";
        // When both spellings are present, the camel-case bridgeState wins; with no state at all,
        // the state stays disconnected.
        QTest::newRow("camel bridge first") << "{\"bridgeState\": \"offline\", \"bridge_state\": \"online\"}" << "disconnected"
                                            << "offline";
        // A number sent as the state is kept as its decimal text.
        QTest::newRow("number state") << "{\"state\": 3}" << "3" << "-";
    }
    void brokerState()
    {
        QFETCH(QString, json);
        QFETCH(QString, state);
        QFETCH(QString, bridge);
        const MqttStatus status = MqttStatus::fromJson(obj(json));
        QCOMPARE(status.state, state);
        // value_or("-") lets an absent bridge state be compared with the "-" of the data column.
        QCOMPARE(status.bridgeState.value_or(QStringLiteral("-")), bridge);
    }

    void sensorsAndDevices()
    {
        // Voltage arrives in millivolts and is shown in volts with two decimals and a comma, for
        // example 3000 gives "3,00 V" and the string "2950" gives "2,95 V".
        QCOMPARE(MqttSensor::fromJson(obj("{\"last_voltage\": 3000}")).voltageLabel(), QStringLiteral("3,00 V"));
        QCOMPARE(MqttSensor::fromJson(obj("{\"last_voltage\": \"2950\"}")).voltageLabel(), QStringLiteral("2,95 V"));
        QCOMPARE(MqttSensor::fromJson({}).voltageLabel(), std::nullopt);
        // An unreadable last_humidity of "n/a" does not make the whole read fail.
        const MqttSensor s = MqttSensor::fromJson(obj("{\"id\": \"4\", \"temperature_point_id\": 2, \"last_temperature\": \"3.5\", "
            "\"last_reading_at\": \"2025-03-05T10:00:00Z\", \"is_active\": false, \"last_humidity\": \"n/a\"}"));
        QCOMPARE(s.id, 4);
        // Absent settings fall back to the temperature field "temperature", a 2700 mV alert
        // threshold and a 30-minute log interval.
        QCOMPARE(s.temperatureField, QStringLiteral("temperature"));
        QCOMPARE(s.voltageAlertMv, 2700);
        QCOMPARE(s.logIntervalMinutes, 30);
        QCOMPARE(s.lastTemperature, 3.5);
        // A timestamp ending in Z is kept in UTC here, unlike the supplier, oil and document
        // timestamps, which are converted to local time.
        QCOMPARE(s.lastReadingAt, QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC));
        // voltage_field must be a string, so a number makes the read fail.
        QVERIFY(readable([] { MqttSensor::fromJson(obj("{\"voltage_field\": 1}")); }) != QStringLiteral("ok"));
        // For a device, a numeric battery of 80 makes the read fail, while the boolean true is
        // accepted.
        QVERIFY(readable([] { ZigbeeDevice::fromJson(obj("{\"friendly_name\": \"sonda\", \"battery\": 80}")); }) != QStringLiteral("ok"));
        QCOMPARE(ZigbeeDevice::fromJson(obj("{\"friendly_name\": \"sonda\", \"battery\": true}")).friendlyName, QStringLiteral("sonda"));
    }

    void supplier_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("read"); // "id active products last", or the failure
        // Only a boolean false turns a supplier inactive: null and the text "no" both leave it
        // active.
        QTest::newRow("attivo null") << "{\"id\": 1, \"attivo\": null}" << "1 true 0 -";
        QTest::newRow("attivo no") << "{\"id\": 1, \"attivo\": \"no\"}" << "1 true 0 -";
        QTest::newRow("attivo false") << "{\"id\": 1, \"attivo\": false}" << "1 false 0 -";
        // The id and the counts are accepted as digit strings.
        QTest::newRow("id as text, counts as text") << "{\"id\": \"7\", \"prodotti_attivi\": \"3\", \"bolle\": \"2\"}" << "7 true 3 -";
        // An unreadable count becomes 0 instead of failing the read.
        QTest::newRow("unreadable count") << "{\"id\": 1, \"prodotti_attivi\": \"tre\"}" << "1 true 0 -";
        // The last delivery note is converted to local time: 23:30 UTC shows as 00:30 on the next
        // day, which assumes a zone one hour ahead of UTC.
        QTest::newRow("last note, local") << "{\"id\": 1, \"ultima_bolla\": \"2025-03-04T23:30:00Z\"}" << "1 true 0 2025-03-05 00:30";
        // A missing id or a non-integer id fails with these exact sentences.
        QTest::newRow("no id") << "{\"nome\": \"Latteria\"}"
                               << "Risposta del server non leggibile: il campo \"id\" manca";
        QTest::newRow("decimal id") << "{\"id\": 1.5}"
                                    << "Risposta del server non leggibile: il campo \"id\" non è un numero intero";
    }
    void supplier()
    {
        QFETCH(QString, json);
        QFETCH(QString, read);
        QString got;
        const QString outcome = readable([&] {
            const Fornitore f = Fornitore::fromJson(obj(json));
            got = QStringLiteral("%1 %2 %3 %4")
                      .arg(f.id)
                      .arg(f.attivo ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(f.prodottiAttivi)
                      .arg(f.ultimaBolla ? f.ultimaBolla->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-"));
        });
        // On success the formatted fields are compared, otherwise the failure sentence, so a
        // single column covers both outcomes.
        QCOMPARE(outcome == QStringLiteral("ok") ? got : outcome, read);
    }

    void supplierFields_allSixAlways()
    {
        CampiFornitore campi;
        campi.nome = QStringLiteral("Latteria Rossi");
        // All six supplier fields are written even when blank, so the server receives empty
        // strings rather than missing keys.
        QCOMPARE(compact(campi.toJson()), QStringLiteral("{\"email\":\"\",\"indirizzo\":\"\",\"nome\":\"Latteria Rossi\",\"note\":\"\","
                                                         "\"partita_iva\":\"\",\"telefono\":\"\"}"));
    }

    void oil()
    {
        // Passed to fromJson as the time given to any movement that has no created_at.
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 15));
        // Numeric fields are accepted as strings, and an unreadable ultimo_litri of "x" does not
        // make the read fail.
        const StatoOlio state = StatoOlio::fromJson(obj("{ "
            "\"friggitrici\": [{\"id\": \"1\", \"nome\": \"Friggitrice grande\", \"litri\": \"12.5\", \"template_id\": \"3\", \"voce\": \"Cambio olio\", "
            "\"pulizia\": \"Chiusura\", \"ultimo_cambio_at\": \"2025-03-04T18:00:00+01:00\", \"ultimo_litri\": \"x\"}], "
            "\"movimenti\": [{\"id\": 5, \"tipo\": \"ritiro\", \"litri\": 20, \"ditta\": \"Eco Oli\", \"created_at\": \"2025-03-01T09:00:00Z\"}, "
            "{\"id\": 4, \"friggitrice\": \"Friggitrice grande\", \"annullato_at\": \"2025-03-02T10:00:00+01:00\", "
            "\"annullato_da\": \"Mario\", \"motivo_annullamento\": \"doppia\", \"da_pulizia\": \"true\"}], "
            "\"pulizie\": [{\"id\": 3, \"title\": \"Chiusura\", \"voci\": [\"Cambio olio\", 2]}], "
            "\"fusto_litri\": \"7.5\"}"),
                                                    now);
        QCOMPARE(state.fustoLitri, 7.5);
        const Friggitrice &fryer = state.friggitrici.at(0);
        QCOMPARE(fryer.id, 1);
        QCOMPARE(fryer.litri, 12.5);
        QCOMPARE(fryer.templateId, 3);
        QCOMPARE(fryer.pulizia, QStringLiteral("Chiusura"));
        // An offset of +01:00 is converted to local time with the clock reading unchanged, which
        // assumes a local zone of UTC+1 at that instant.
        QCOMPARE(fryer.ultimoCambioAt, QDateTime(QDate(2025, 3, 4), QTime(18, 0)));
        QCOMPARE(fryer.ultimoCambioAt->timeSpec(), Qt::LocalTime);

        const MovimentoOlio &pickUp = state.movimenti.at(0);
        QVERIFY(pickUp.ritiro());
        QVERIFY(!pickUp.annullato());
        QCOMPARE(pickUp.createdAt, QDateTime(QDate(2025, 3, 1), QTime(10, 0))); // local time of Rome
        const MovimentoOlio &change = state.movimenti.at(1);
        QVERIFY(!change.ritiro());
        // A movement with no tipo gets the text "null" as its kind.
        QCOMPARE(change.tipo, QStringLiteral("null"));
        QCOMPARE(change.createdAt, now); // undated: now
        QVERIFY(change.annullato());
        QCOMPARE(change.motivoAnnullamento, QStringLiteral("doppia"));
        QVERIFY(!change.daPulizia); // only the boolean true
        // Non-string entries in voci are turned into their text, so 2 becomes "2".
        QCOMPARE(state.pulizie.at(0).voci, QStringList({QStringLiteral("Cambio olio"), QStringLiteral("2")}));

        // An empty object gives no fryers and zero litres in the drum, without failing.
        QCOMPARE(StatoOlio::fromJson({}).friggitrici.size(), 0);
        QCOMPARE(StatoOlio::fromJson({}).fustoLitri, 0.0);
        // One unreadable entry makes the whole state unreadable.
        QVERIFY(readable([] { StatoOlio::fromJson(obj("{\"movimenti\": [{\"id\": 1}, {\"tipo\": \"ritiro\"}]}")); }) != QStringLiteral("ok"));
        // The read fails for a non-numeric fryer id, a numeric pulizia, or voci given as a string
        // instead of an array.
        QVERIFY(readable([] { StatoOlio::fromJson(obj("{\"friggitrici\": [{\"id\": \"uno\"}]}")); }) != QStringLiteral("ok"));
        QVERIFY(readable([] { StatoOlio::fromJson(obj("{\"friggitrici\": [{\"id\": 1, \"pulizia\": 3}]}")); }) != QStringLiteral("ok"));
        QVERIFY(readable([] { StatoOlio::fromJson(obj("{\"pulizie\": [{\"id\": 1, \"voci\": \"Cambio olio\"}]}")); }) != QStringLiteral("ok"));
    }

    void document()
    {
        const DocumentMeta d = DocumentMeta::fromJson(obj("{\"id\": 3, \"created_at\": \"2025-03-05T09:00:00Z\"}"));
        // Absent metadata defaults to category "altro", the application/octet-stream type and zero
        // bytes; created_at is converted from UTC to local time.
        QCOMPARE(d.category, QStringLiteral("altro"));
        QCOMPARE(d.mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(d.sizeBytes, 0);
        QCOMPARE(d.createdAt, QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        // created_at is required, and its absence fails with this exact sentence.
        QCOMPARE(readable([] { DocumentMeta::fromJson(obj("{\"id\": 3, \"title\": \"Manuale\"}")); }),
                 QStringLiteral("Risposta del server non leggibile: il campo \"created_at\" non è una data e ora"));
        // A date with no time or a numeric uploader name is enough to make the read fail.
        QVERIFY(readable([] { DocumentMeta::fromJson(obj("{\"created_at\": \"2025-03-05\", \"uploader_name\": 4}")); })
                != QStringLiteral("ok"));
    }

    void deliveryLine_data()
    {
        QTest::addColumn<RigaBolla>("line");
        QTest::addColumn<QString>("json");
        RigaBolla plain;
        // spuntata is never written: none of the expected JSON strings contains it.
        plain.testoOriginale = QStringLiteral("(aggiunta a mano)");
        plain.prodotto = QStringLiteral(" Yogurt ");
        plain.quantita = QStringLiteral("2,5");
        plain.unita = QStringLiteral("conf");
        plain.pezzi = QStringLiteral("  ");
        plain.spuntata = true;
        // Blank pezzi is left out, while lotto is always written, even when empty; prodotto is
        // sent without trimming.
        QTest::newRow("blank pieces, no expiry, kept")
            << plain
            << "{\"lotto\":\"\",\"prodotto\":\" Yogurt \",\"quantita\":\"2,5\",\"testo_originale\":\"(aggiunta a mano)\",\"unita\":\"conf\"}";
        RigaBolla full = plain;
        // Pezzi is trimmed before writing, and the expiry is written as yyyy-MM-dd with a
        // four-digit year, so the year 987 becomes "0987".
        full.pezzi = QStringLiteral(" 6 ");
        full.lotto = QStringLiteral("L12");
        full.scadenza = QDate(987, 3, 5);
        QTest::newRow("pieces trimmed, expiry")
            << full
            << "{\"lotto\":\"L12\",\"pezzi\":\"6\",\"prodotto\":\" Yogurt \",\"quantita\":\"2,5\",\"scadenza\":\"0987-03-05\","
               "\"testo_originale\":\"(aggiunta a mano)\",\"unita\":\"conf\"}";
        RigaBolla returned = plain;
        // When a reason for return is set, nota_reso is written as well, even when empty.
        returned.reso = QStringLiteral("altro");
        QTest::newRow("returned with an empty note")
            << returned
            << "{\"lotto\":\"\",\"nota_reso\":\"\",\"prodotto\":\" Yogurt \",\"quantita\":\"2,5\",\"reso\":\"altro\","
               "\"testo_originale\":\"(aggiunta a mano)\",\"unita\":\"conf\"}";
        RigaBolla noteOnly = plain;
        // A note on its own is dropped: nota_reso goes out only together with reso.
        noteOnly.notaReso = QStringLiteral("rotto");
        QTest::newRow("a note without a reason is not sent")
            << noteOnly
            << "{\"lotto\":\"\",\"prodotto\":\" Yogurt \",\"quantita\":\"2,5\",\"testo_originale\":\"(aggiunta a mano)\",\"unita\":\"conf\"}";
    }
    void deliveryLine()
    {
        QFETCH(RigaBolla, line);
        QFETCH(QString, json);
        QCOMPARE(compact(line.toJson()), json);
    }
};


QTEST_GUILESS_MAIN(VenueRecordsTest)
#include "tst_venue_records.moc"
