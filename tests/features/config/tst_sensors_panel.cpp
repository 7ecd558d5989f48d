#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/config/config_screen.h"
#include "features/config/panels/sensors_panel.h"
#include "support/anello.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/app_snack.h"
#include "widgets/status_badge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <cmath>
#include <limits>

using namespace haccp;
using namespace haccp::test;

namespace {

// Index of the probes tab in the "configTabs" bar; open() switches to it after the screen appears.
constexpr int kSondeTab = 3;

// An invalid or non-object text gives an empty object, because QJsonDocument::fromJson then
// returns a null document.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// "Sonde" of venue "Alfa" (a fridge 0..4 °C and a freezer), as a manager or as the platform
// administrator inside it.
struct Sonde {
    StandInApp app;
    // The seeded venue; kept but not read by the tests below.
    DailyVenue venue;
    // Defaults to the manager account; only the administrator needs an environment chosen first.
    explicit Sonde(const QString &email = ApiFixture::kManager) : app(email)
    {
        // The administrator works across environments, so environment 1 is selected before
        // seeding; the broker rows written later also use environment 1.
        if (email == ApiFixture::kAdmin)
            await(app.scope().authController().selectEnvironment(1));
        // Seeding happens after login and environment selection so the data lands in the session's
        // venue.
        venue = seedDailyVenue(app.haccp());
        settle();
        // Forgets the setup traffic so request counts in the tests start at zero.
        app.server().clearReceived();
    }
    devserver::Table &table(const char *name) { return app.server().store().table(QString::fromUtf8(name)); }
    // The stand-in's broker for the venue.
    void broker(const QString &password)
    {
        // Inserting the row before open() makes the first GET of the broker config return it; the
        // password goes only into the store.
        table("mqtt_config").insert({{QStringLiteral("environment_id"), 1},
                                     {QStringLiteral("broker_url"), QStringLiteral("mqtt://10.0.0.5:1883")},
                                     {QStringLiteral("username"), QStringLiteral("haccp")},
                                     {QStringLiteral("password"), password},
                                     {QStringLiteral("base_topic"), QStringLiteral("zigbee2mqtt")}});
    }
    // The panel loads its two blocks independently, so open() waits until each block reaches one
    // of its final states.
    void open()
    {
        // Routing first and then setting the tab index is required: the tab bar exists only once
        // the config screen is shown.
        app.router().go(QStringLiteral("/config"));
        // QVERIFY in a helper records the failure and returns from the helper only; the calling
        // test keeps running but is marked failed.
        QVERIFY(waitFor([this] { return app.visible<QTabBar>(QStringLiteral("configTabs")) != nullptr; }));
        app.visible<QTabBar>(QStringLiteral("configTabs"))->setCurrentIndex(kSondeTab);
        QVERIFY(waitFor([this] {
            // The broker block ends either as the card or as its load error; the probes block ends
            // as empty, rows or error. Waiting on both avoids checking a half-loaded tab.
            return (app.visible(QStringLiteral("brokerScheda")) || app.visible(QStringLiteral("brokerCaricaErrore")))
                   && (app.visible(QStringLiteral("sondeVuoto")) || app.visible(QStringLiteral("sondeRighe"))
                       || app.visible(QStringLiteral("sondeErrore")));
        }));
        // Lets queued layout and style work finish so later visibility checks see the final
        // widgets.
        settle();
    }
    // Finds the button among visible widgets only, so a hidden button with the same name counts as
    // missing.
    void click(const QString &name)
    {
        auto *b = app.visible<QAbstractButton>(name);
        QVERIFY2(b, qPrintable(name));
        // A real mouse click goes through the clicked signal path the user would trigger, unlike
        // calling click() on the widget.
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Returns null if the sheet never appears; callers wrap the result in QVERIFY.
    QWidget *sheet(const QString &name)
    {
        // The wait result is ignored here on purpose of the helper's contract: the returned
        // pointer carries the outcome.
        waitFor([&] { return app.visible(name) != nullptr; });
        settle();
        return app.visible(name);
    }
    QLineEdit *edit(const QString &name) const { return app.visible<QLineEdit>(name); }
    // Gives an empty string when the label is not visible, so a missing label and an empty one
    // compare the same.
    QString text(const QString &name) const
    {
        auto *label = app.visible<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Reads the broker status badge's label; empty when the badge is not shown.
    QString badge() const
    {
        auto *b = app.visible<StatusBadge>(QStringLiteral("brokerStato"));
        return b ? b->label() : QString();
    }
    // Sets the index and then emits activated by hand, because QComboBox emits activated only on
    // user interaction, not on setCurrentIndex; the panel reacts to activated.
    void choose(const QString &combo, int index)
    {
        auto *box = app.visible<QComboBox>(combo);
        QVERIFY2(box, qPrintable(combo));
        box->setCurrentIndex(index);
        emit box->activated(index);
        settle();
    }
    // Reads the message of an inline error row; empty when the row is hidden.
    QString rowError(const QString &name) const
    {
        auto *row = app.visible<RigaErrore>(name);
        return row ? row->message() : QString();
    }
    // Clicks the button and waits for its sheet to close or the button to be idle again.
    void save(const QString &button, const QString &sheetName)
    {
        // After the click the save either succeeds and the sheet closes, or validation or a server
        // error keeps it open and the button becomes usable again; the wait covers both ends.
        click(button);
        waitFor([&] {
            auto *b = app.visible<QAbstractButton>(button);
            return !app.visible(sheetName) || (b && b->isEnabled());
        });
        settle();
    }
    QList<QJsonObject> bodies(const QString &method, const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &r : app.server().received(method, path))
            out.append(r.jsonObject());
        return out;
    }
    // Only visible titles are collected, so rows of a hidden or replaced list do not count.
    QStringList titles() const
    {
        QStringList out;
        for (QLabel *l : app.window.findChildren<QLabel *>(QStringLiteral("sondaTitolo"))) {
            if (l->isVisible())
                out.append(l->text());
        }
        return out;
    }
    // Returns an empty string if no snack message appears before the wait gives up.
    QString waitSnack()
    {
        waitFor([this] { return !app.snack().isEmpty(); });
        return app.snack();
    }
};

} // namespace

// Each private slot is a test; a slot with the _data suffix feeds rows to the slot of the same
// name.
class TstSensorsPanel : public QObject {
    Q_OBJECT

private slots:
    // A probe's row from its record alone: stripe, lines, battery warning and pill.
    void sensorRow_data()
    {
        // Each row gives the raw record and the expected tone, info line, reading line,
        // low-battery flag and pill text; an empty string means the part is absent.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("tono");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("lettura");
        QTest::addColumn<bool>("pila");
        QTest::addColumn<QString>("pillola");
        // Tones are compared as ints so QFETCH and QCOMPARE need no metatype for the enum.
        const int nessuno = int(SensorRow::Tono::Nessuno), ok = int(SensorRow::Tono::Ok), fuori = int(SensorRow::Tono::Fuori);
        // Info joins point name, interval and both thresholds with one decimal and a comma
        // separator; the rows sharing base all expect this text.
        const QString info = QStringLiteral("Frigo • ogni 15 min • 0,0 °C / 4,0 °C");
        // Common fields: interval 15 and thresholds 0 and 4, plus a reading time; each row appends
        // its own temperature, battery or voltage.
        const QByteArray base = "\"zigbee_device_name\":\"sonda_1\",\"point_name\":\"Frigo\",\"log_interval_minutes\":15,"
                                "\"min_threshold\":0,\"max_threshold\":4,\"last_reading_at\":\"2026-03-10T08:05:00Z\"";
        // No temperature and no reading time: tone none, no reading line, no pill.
        QTest::newRow("no reading") << QByteArray("{\"zigbee_device_name\":\"sonda_1\",\"point_name\":\"Frigo\",\"log_interval_minutes\":15,"
                                                  "\"min_threshold\":0,\"max_threshold\":4}")
                                    << nessuno << info << QString() << false << QString();
        // 3.5 lies within 0..4, so tone ok; the reading line adds battery 80% and 2950 mV shown as
        // "2,95 V".
        QTest::newRow("inside") << "{" + base + ",\"last_temperature\":3.5,\"last_battery\":80,\"last_voltage\":2950}" << ok << info
                                << QStringLiteral("Ultima lettura: 10/03 09:05 • 3,5 °C • 🔋 80% (2,95 V)") << false
                                << QStringLiteral("3,5 °C");
        // 4 equals the upper limit and still counts as inside, because the limits are inclusive.
        QTest::newRow("at the upper limit") << "{" + base + ",\"last_temperature\":4}" << ok << info
                                            << QStringLiteral("Ultima lettura: 10/03 09:05 • 4,0 °C") << false << QStringLiteral("4,0 °C");
        // 5.1 is above 4 and -0.5 below 0, so both give the out-of-range tone while the pill still
        // shows the value.
        QTest::newRow("above") << "{" + base + ",\"last_temperature\":5.1}" << fuori << info
                               << QStringLiteral("Ultima lettura: 10/03 09:05 • 5,1 °C") << false << QStringLiteral("5,1 °C");
        QTest::newRow("below") << "{" + base + ",\"last_temperature\":-0.5}" << fuori << info
                               << QStringLiteral("Ultima lettura: 10/03 09:05 • -0,5 °C") << false << QStringLiteral("-0,5 °C");
        // A maximum of 999 is shown as no limit ("— / —") and 60 stays ok; a missing interval
        // shows as 30 minutes; with no reading time there is no reading line.
        QTest::newRow("no limits, limit 999") << QByteArray("{\"zigbee_device_name\":\"s\",\"point_name\":\"P\",\"max_threshold\":999,"
                                                            "\"last_temperature\":60}")
                                              << ok << QStringLiteral("P • ogni 30 min • — / —") << QString() << false
                                              << QStringLiteral("60,0 °C");
        // 2650 mV is below the 2700 alert, so the battery warning is set; the voltage is still
        // appended as "2,65 V".
        QTest::newRow("2650 mV, threshold 2700") << "{" + base + ",\"last_temperature\":3,\"last_voltage\":2650,\"voltage_alert_mv\":2700}"
                                                 << ok << info << QStringLiteral("Ultima lettura: 10/03 09:05 • 3,0 °C (2,65 V)") << true
                                                 << QStringLiteral("3,0 °C");
        // 2700 mV equal to the alert is not low: the warning needs a voltage strictly below it.
        // Without a temperature the line keeps only time and voltage.
        QTest::newRow("2700 mV exactly") << "{" + base + ",\"last_voltage\":2700,\"voltage_alert_mv\":2700}" << nessuno << info
                                         << QStringLiteral("Ultima lettura: 10/03 09:05 (2,70 V)") << false << QString();
        // A low voltage without a reading time still raises the warning, even though there is no
        // reading line to show it next to.
        QTest::newRow("low battery, no reading time")
            << QByteArray("{\"zigbee_device_name\":\"sonda_1\",\"point_name\":\"Frigo\",\"log_interval_minutes\":15,\"min_threshold\":0,"
                          "\"max_threshold\":4,\"last_voltage\":2500}")
            << nessuno << info << QString() << true << QString();
    }
    void sensorRow()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, tono);
        QFETCH(QString, info);
        QFETCH(QString, lettura);
        QFETCH(bool, pila);
        QFETCH(QString, pillola);
        // The pure view is checked first, then the widget built from the same record, so both must
        // agree.
        const MqttSensor sensor = MqttSensor::fromJson(QJsonDocument::fromJson(record).object());
        const SensorRow::Vista v = SensorRow::vista(sensor);
        QCOMPARE(int(v.tono), tono);
        QCOMPARE(v.info, info);
        QCOMPARE(v.lettura.value_or(QString()), lettura);
        // The optional must be empty exactly when the row expects no reading, not merely hold an
        // empty string.
        QCOMPARE(v.lettura.has_value(), !lettura.isEmpty());
        QCOMPARE(v.pilaScarica, pila);
        QCOMPARE(v.pillola.value_or(QString()), pillola);

        SensorRow row(sensor);
        // The tone is exposed as a dynamic property, which style rules can match on.
        QCOMPARE(row.property("tono").toInt(), tono);
        auto *line = row.findChild<QLabel *>(QStringLiteral("sondaLettura"));
        QCOMPARE(line != nullptr, !lettura.isEmpty());
        // When the battery is low the reading line is drawn bold; otherwise it must not be.
        if (line)
            QCOMPARE(line->styleSheet().contains(QLatin1String("font-weight: 700")), pila);
        auto *warning = row.findChild<QLabel *>(QStringLiteral("sondaPila"));
        // The warning label is created only for a low battery, not hidden otherwise.
        QCOMPARE(warning != nullptr, pila);
        if (warning)
            QCOMPARE(warning->text(), QStringLiteral("Pila quasi esaurita: sostituiscila"));
        QCOMPARE(row.findChild<QLabel *>(QStringLiteral("sondaPillola")) != nullptr, !pillola.isEmpty());
    }

    // Bounds are inclusive, a missing bound is open, and NaN is never inside even with no bounds.
    void dentroLimiti_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QVariant>("min");
        QTest::addColumn<QVariant>("max");
        QTest::addColumn<bool>("inside");
        QTest::newRow("between") << 2.0 << QVariant(0.0) << QVariant(4.0) << true;
        QTest::newRow("on the lower") << 0.0 << QVariant(0.0) << QVariant(4.0) << true;
        QTest::newRow("above") << 4.01 << QVariant(0.0) << QVariant(4.0) << false;
        QTest::newRow("no lower") << -30.0 << QVariant() << QVariant(4.0) << true;
        QTest::newRow("no limits") << 100.0 << QVariant() << QVariant() << true;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QVariant() << QVariant() << false;
    }
    void dentroLimiti()
    {
        QFETCH(double, t);
        QFETCH(QVariant, min);
        QFETCH(QVariant, max);
        QFETCH(bool, inside);
        // An invalid QVariant stands for a missing limit and becomes nullopt; any valid one
        // becomes that number.
        const auto limit = [](const QVariant &v) { return v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt; };
        QCOMPARE(SensorRow::dentroLimiti(t, limit(min), limit(max)), inside);
    }

    // No broker yet: the card says so, the editor starts from the defaults, an empty address is
    // refused before any request, and a typed password goes out as typed and never into the log.
    void brokerFromNothing()
    {
        // The administrator is used because only that role sees the configure button.
        Sonde s(ApiFixture::kAdmin);
        s.open();
        QCOMPARE(s.badge(), QStringLiteral("Non connesso"));
        QCOMPARE(s.text(QStringLiteral("brokerIndirizzo")), QStringLiteral("Nessun broker configurato"));
        // With no broker the bridge line and the manager note stay hidden, while reconnect is
        // still offered.
        QVERIFY(!s.app.visible(QStringLiteral("brokerBridge")));
        QVERIFY(!s.app.visible(QStringLiteral("brokerNota")));
        QVERIFY(s.app.visible(QStringLiteral("brokerRiconnetti")));
        QVERIFY(s.app.visible(QStringLiteral("sondeVuoto")));
        QCOMPARE(s.text(QStringLiteral("sondeVuotoTesto")), QStringLiteral("Nessuna sonda mappata. Premi + per aggiungerne una."));

        s.click(QStringLiteral("brokerConfigura"));
        QVERIFY(s.sheet(QStringLiteral("brokerEditor")));
        // With no stored config the editor starts from the defaults for address and topic and an
        // empty password.
        QCOMPARE(s.edit(QStringLiteral("brokerUrl"))->text(), QStringLiteral("mqtt://localhost:1883"));
        QCOMPARE(s.edit(QStringLiteral("brokerTopic"))->text(), QStringLiteral("zigbee2mqtt"));
        QCOMPARE(s.edit(QStringLiteral("brokerPassword"))->text(), QString());
        QCOMPARE(s.edit(QStringLiteral("brokerPassword"))->echoMode(), QLineEdit::Password);
        // The password hint appears only when a password is already stored.
        QVERIFY(!s.app.visible(QStringLiteral("brokerPasswordAiuto")));

        // A whitespace-only address counts as empty: it is refused inline and no POST is made.
        s.edit(QStringLiteral("brokerUrl"))->setText(QStringLiteral("   "));
        s.save(QStringLiteral("brokerSalva"), QStringLiteral("brokerEditor"));
        QCOMPARE(s.text(QStringLiteral("brokerUrlErrore")), QStringLiteral("Serve l'indirizzo del broker"));
        QCOMPARE(s.app.requests(QStringLiteral("POST"), QStringLiteral("/mqtt/config")), 0);

        // The capture is created before the valid save so every log line written during it can be
        // searched for the password.
        LogCapture log;
        // Address and user are trimmed, the password is sent exactly as typed with its spaces, and
        // a blank topic falls back to the default topic; is_active is always true in the body.
        s.edit(QStringLiteral("brokerUrl"))->setText(QStringLiteral(" mqtt://10.0.0.7:1883 "));
        s.edit(QStringLiteral("brokerUtente"))->setText(QStringLiteral(" haccp "));
        s.edit(QStringLiteral("brokerPassword"))->setText(QStringLiteral("  segreto-broker "));
        s.edit(QStringLiteral("brokerTopic"))->setText(QStringLiteral(" "));
        s.save(QStringLiteral("brokerSalva"), QStringLiteral("brokerEditor"));
        QVERIFY(!s.app.visible(QStringLiteral("brokerEditor")));
        const auto sent = s.bodies(QStringLiteral("POST"), QStringLiteral("/mqtt/config"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.last(), json("{\"broker_url\":\"mqtt://10.0.0.7:1883\",\"username\":\"haccp\",\"password\":\"  segreto-broker \","
                                   "\"base_topic\":\"zigbee2mqtt\",\"is_active\":true}"));
        QVERIFY(waitFor([&] { return s.badge() == QLatin1String("Connesso"); }));
        QCOMPARE(s.text(QStringLiteral("brokerIndirizzo")), QStringLiteral("mqtt://10.0.0.7:1883"));
        QCOMPARE(s.text(QStringLiteral("brokerBridge")), QStringLiteral("Zigbee2MQTT: online"));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("segreto-broker")), qPrintable(line));

        // The stored password is never shown again: the field starts empty with the note.
        s.click(QStringLiteral("brokerConfigura"));
        QVERIFY(s.sheet(QStringLiteral("brokerEditor")));
        QCOMPARE(s.edit(QStringLiteral("brokerPassword"))->text(), QString());
        QCOMPARE(s.text(QStringLiteral("brokerPasswordAiuto")), QStringLiteral("Password impostata: lascia vuoto per non cambiarla"));
    }

    // A save without touching the password keeps the one the stand-in holds.
    void brokerKeepsStoredPassword()
    {
        // The stored password is written straight into the store, so the panel can only learn that
        // one exists, not its value.
        Sonde s(ApiFixture::kAdmin);
        s.broker(QStringLiteral("broker-vecchia"));
        s.open();
        s.click(QStringLiteral("brokerConfigura"));
        QVERIFY(s.sheet(QStringLiteral("brokerEditor")));
        QCOMPARE(s.edit(QStringLiteral("brokerUrl"))->text(), QStringLiteral("mqtt://10.0.0.5:1883"));
        QCOMPARE(s.edit(QStringLiteral("brokerUtente"))->text(), QStringLiteral("haccp"));
        QCOMPARE(s.edit(QStringLiteral("brokerPassword"))->text(), QString());
        QVERIFY(s.app.visible(QStringLiteral("brokerPasswordAiuto")));
        s.save(QStringLiteral("brokerSalva"), QStringLiteral("brokerEditor"));
        QVERIFY(!s.app.visible(QStringLiteral("brokerEditor")));
        QCOMPARE(s.bodies(QStringLiteral("POST"), QStringLiteral("/mqtt/config")).last().value(QStringLiteral("password")),
                 QJsonValue(QString()));
        // Still one row with the old password: the save updated the row in place rather than
        // adding one.
        const auto rows = s.table("mqtt_config").rows([](const QJsonObject &) { return true; });
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("password")).toString(), QStringLiteral("broker-vecchia"));
    }

    // A failed save keeps the editor open with what was typed.
    void brokerSaveFails()
    {
        Sonde s(ApiFixture::kAdmin);
        s.open();
        // Every POST to the config now fails with 400 and the server's message.
        s.app.server().script(QStringLiteral("POST"), QStringLiteral("/mqtt/config"),
                              answer(400, json("{\"ok\":false,\"error\":\"Broker irraggiungibile.\"}")));
        s.click(QStringLiteral("brokerConfigura"));
        QVERIFY(s.sheet(QStringLiteral("brokerEditor")));
        s.save(QStringLiteral("brokerSalva"), QStringLiteral("brokerEditor"));
        // The inline error prefixes the server's message with "Non salvato: ".
        QCOMPARE(s.rowError(QStringLiteral("brokerErrore")), QStringLiteral("Non salvato: Broker irraggiungibile."));
        QCOMPARE(s.edit(QStringLiteral("brokerUrl"))->text(), QStringLiteral("mqtt://localhost:1883"));
        // The save button is back to its idle text, so the editor can be used to retry.
        QCOMPARE(s.app.visible<QAbstractButton>(QStringLiteral("brokerSalva"))->text(), QStringLiteral("Salva e connetti"));
    }

    // A manager reads who sets the gateway and can only ask for a reconnection.
    void managerReconnects()
    {
        // The default account is the manager, who cannot edit the broker.
        Sonde s;
        s.broker(QStringLiteral("x"));
        s.open();
        QCOMPARE(s.text(QStringLiteral("brokerNota")), QStringLiteral("Il collegamento del gateway lo configura NORVELLO."));
        QVERIFY(!s.app.visible(QStringLiteral("brokerConfigura")));
        // Taken before the click so the test can check exactly one extra config load follows a
        // reconnection.
        const qsizetype loads = s.app.requests(QStringLiteral("GET"), QStringLiteral("/mqtt/config"));
        s.click(QStringLiteral("brokerRiconnetti"));
        QCOMPARE(s.waitSnack(), QStringLiteral("Riconnessione richiesta"));
        QCOMPARE(s.app.requests(QStringLiteral("POST"), QStringLiteral("/mqtt/reconnect")), 1);
        // A successful reconnection reloads the broker config to show the new state.
        QVERIFY(waitFor([&] { return s.app.requests(QStringLiteral("GET"), QStringLiteral("/mqtt/config")) == loads + 1; }));

        // Later reconnections now fail with 502; the snack starts with a fixed prefix followed by
        // the reason and is marked as an error.
        s.app.server().script(QStringLiteral("POST"), QStringLiteral("/mqtt/reconnect"), answer(502, json("{\"ok\":false,\"error\":\"Broker giù.\"}")));
        s.click(QStringLiteral("brokerRiconnetti"));
        QVERIFY(waitFor([&] { return s.app.snack().startsWith(QLatin1String("Riconnessione non riuscita: ")); }));
        QVERIFY(s.app.snackIsError());
    }

    void brokerStatus_data()
    {
        // The status either carries a state word or a connected flag; an empty entry means no
        // status object at all.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("badge");
        QTest::newRow("connesso") << QByteArray("{\"state\":\"connesso\"}") << QStringLiteral("Connesso");
        QTest::newRow("connected true") << QByteArray("{\"connected\":true}") << QStringLiteral("Connesso");
        QTest::newRow("errore") << QByteArray("{\"state\":\"errore\"}") << QStringLiteral("Errore");
        QTest::newRow("none") << QByteArray() << QStringLiteral("Non connesso");
    }
    void brokerStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(QString, badge);
        Sonde s;
        QJsonObject got = json("{\"ok\":true,\"config\":{\"broker_url\":\"mqtt://b:1883\"}}");
        // Only a non-empty row adds the status object, so the "none" row has an address but no
        // status.
        if (!status.isEmpty())
            got.insert(QStringLiteral("status"), QJsonDocument::fromJson(status).object());
        s.app.server().script(QStringLiteral("GET"), QStringLiteral("/mqtt/config"), answer(200, got));
        s.open();
        // Without a status the badge reads not connected even though an address is configured.
        QCOMPARE(s.badge(), badge);
        QCOMPARE(s.text(QStringLiteral("brokerIndirizzo")), QStringLiteral("mqtt://b:1883"));
    }

    // Each block that fails to load shows why in its place; F5 loads both again.
    void loadFailuresAndRefresh()
    {
        Sonde s;
        // The test expects the loads after F5 to succeed, so this scripted failure must apply only
        // to the first answer of each path.
        const auto broken = answer(500, json("{\"ok\":false,\"error\":\"Guasto.\"}"), 1);
        s.app.server().script(QStringLiteral("GET"), QStringLiteral("/mqtt/config"), broken);
        s.app.server().script(QStringLiteral("GET"), QStringLiteral("/mqtt/sensors"), broken);
        s.open();
        QCOMPARE(s.text(QStringLiteral("brokerCaricaErroreTesto")), QStringLiteral("Guasto."));
        QCOMPARE(s.text(QStringLiteral("sondeErroreTesto")), QStringLiteral("Guasto."));
        // Focus is put inside the panel before F5, so the reload is checked with the panel itself
        // focused.
        s.app.visible<QWidget>(QStringLiteral("sondeNuovo"))->setFocus();
        QTest::keyClick(s.app.visible(QStringLiteral("ConfigScreen")), Qt::Key_F5);
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("brokerScheda")) && s.app.visible(QStringLiteral("sondeVuoto")); }));
        // The probes error must be gone, not just joined by the new empty state.
        QVERIFY(!s.app.visible(QStringLiteral("sondeErrore")));
    }

    // Leaving the tab and coming back shows what was loaded; a new session loads it afresh.
    void providersLiveWithTheScope()
    {
        Sonde s;
        s.broker(QStringLiteral("x"));
        s.open();
        // Config loads weigh 10 and sensor loads 1: 11 means one of each, 22 means two of each.
        const auto gets = [&] {
            return s.app.requests(QStringLiteral("GET"), QStringLiteral("/mqtt/config")) * 10
                   + s.app.requests(QStringLiteral("GET"), QStringLiteral("/mqtt/sensors"));
        };
        QCOMPARE(gets(), 11);
        // Switching tab and route removes the panel from view without ending the session.
        s.app.visible<QTabBar>(QStringLiteral("configTabs"))->setCurrentIndex(0);
        s.app.router().go(QStringLiteral("/home"));
        settle();
        s.open();
        // Back on the tab, still 11: the cached data is shown again with no new request.
        QCOMPARE(gets(), 11);
        QCOMPARE(s.badge(), QStringLiteral("Connesso"));
        // Signals that the API object changed; cached data is dropped, so the card shows its
        // waiting state and both lists load once more.
        emit s.app.scope().haccpApiChanged();
        QVERIFY(s.app.visible(QStringLiteral("brokerAttesa")));
        QVERIFY(waitFor([&] { return gets() == 22 && s.app.visible(QStringLiteral("brokerScheda")); }));
    }

    // Signing out (or a session that expires) and in again in the same client: the tab loads
    // for the new session instead of waiting forever.
    void newSessionLoadsAgain_data()
    {
        QTest::addColumn<bool>("scaduta");
        QTest::newRow("Esci") << false;
        QTest::newRow("sessione scaduta") << true;
    }
    void newSessionLoadsAgain()
    {
        // Both rows end the session and log in again with the same client and scope.
        QFETCH(bool, scaduta);
        Sonde s;
        s.broker(QStringLiteral("x"));
        s.open();
        QCOMPARE(s.badge(), QStringLiteral("Connesso"));
        auto &auth = s.app.scope().authController();
        if (scaduta)
            s.app.scope().sessioneScaduta().bump();
        else
            await(auth.logout());
        // Waits until the controller has cleared the user before logging in again, so the login is
        // a real new session.
        QVERIFY(waitFor([&] { return !auth.state().user; }));
        settle();
        QVERIFY(await(auth.login(ApiFixture::kManager, ApiFixture::kPassword)));
        settle();
        // Requests from the old session are forgotten so the checks see only the new session's
        // loads.
        s.app.server().clearReceived();
        s.open();
        QVERIFY(s.app.visible(QStringLiteral("brokerScheda")));
        QVERIFY(s.app.visible(QStringLiteral("sondeVuoto")));
        QCOMPARE(s.badge(), QStringLiteral("Connesso"));
        // The other lists of the screen load for the new session too.
        auto *tabs = s.app.visible<QTabBar>(QStringLiteral("configTabs"));
        // Tabs 0, 1 and 5 and their name prefixes; each list must reach its filled or empty state,
        // which a stale loader would never do.
        for (const auto &[tab, list] : {std::pair{0, "punti"}, std::pair{1, "pulizie"}, std::pair{5, "ricette"}}) {
            tabs->setCurrentIndex(tab);
            const QString prefix = QString::fromUtf8(list);
            QVERIFY2(waitFor([&] { return s.app.visible(prefix + QStringLiteral("Lista")) || s.app.visible(prefix + QStringLiteral("Vuoto")); }),
                     list);
        }
    }

    // After a change of the configuration the editor's points show as loading, not as they were;
    // the "Rimuovi" of the confirmation is the same red in both themes.
    void pointsReloadShowsLoading()
    {
        // The probe editor needs no broker here; it is opened only for its points list.
        Sonde s;
        s.open();
        s.click(QStringLiteral("sondeNuovo"));
        QVERIFY(s.sheet(QStringLiteral("sensorEditor")));
        // The point combo appears only once the points have loaded.
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sensorePunto")) != nullptr; }));
        // Every list of points reloads on the change (the "Punti" tab too): hold them all.
        s.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"), answer(200, QJsonValue(), 0, -1));
        s.app.server().clearReceived();
        // Announces a configuration change, which reloads every points list, including the
        // editor's.
        notifyConfigChanged(s.app.scope());
        QVERIFY(waitFor([&] { return s.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points")) > 0; }));
        settle();
        // While reloading the combo is replaced by a waiting indicator instead of keeping the old
        // rows.
        QVERIFY(!s.app.visible(QStringLiteral("sensorePunto")));
        QVERIFY(s.app.visible(QStringLiteral("sensorePuntiAttesa")));
        // The next change loads them: the rows come back.
        s.app.server().clearScripts();
        notifyConfigChanged(s.app.scope());
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sensorePunto")) != nullptr; }));
        QVERIFY(!s.app.visible(QStringLiteral("sensorePuntiAttesa")));
    }

    void removeConfirmRed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void removeConfirmRed()
    {
        QFETCH(bool, dark);
        Sonde s;
        // One mapped probe is seeded so a bin button exists; the theme is set before open so the
        // panel is built in it.
        s.table("mqtt_sensors").insert(json("{\"environment_id\":1,\"zigbee_device_name\":\"sonda_cella\",\"temperature_point_id\":1}"));
        await(s.app.scope().themeMode().set(dark ? ThemeMode::Dark : ThemeMode::Light));
        s.open();
        s.click(QStringLiteral("sondaElimina"));
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaOk")) != nullptr; }));
        // The confirm button's style sheet holds the same red hex value in both themes.
        QVERIFY(s.app.visible<QWidget>(QStringLiteral("confermaOk"))->styleSheet().contains(QStringLiteral("#dc2626")));
        // Cancels so the dialog does not stay open when the fixture is destroyed.
        s.click(QStringLiteral("confermaAnnulla"));
    }

    // A new probe: both errors at once, the detected devices fill the names, an empty threshold
    // is left out, and the row then has the device name as its title.
    // Escape on an editor with something typed or chosen asks first; opening the advanced fields
    // or the lists filling in change nothing to ask about.
    void editorsAskBeforeDroppingInput_data()
    {
        // Each row names the button that opens the editor, the editor's name, the field to change
        // (empty for none) and whether Escape must ask first.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        QTest::newRow("broker untouched") << "brokerConfigura" << "brokerEditor" << "" << false;
        QTest::newRow("broker address") << "brokerConfigura" << "brokerEditor" << "brokerUrl" << true;
        // Opening the advanced fields alone is not an edit, so Escape closes without asking.
        QTest::newRow("probe, advanced opened") << "sondeNuovo" << "sensorEditor" << "sensoreAvanzati" << false;
        QTest::newRow("probe, point chosen") << "sondeNuovo" << "sensorEditor" << "sensorePunto" << true;
        QTest::newRow("probe, name typed") << "sondeNuovo" << "sensorEditor" << "sensoreNome" << true;
    }
    void editorsAskBeforeDroppingInput()
    {
        QFETCH(QString, button);
        QFETCH(QString, sheet);
        QFETCH(QString, change);
        QFETCH(bool, asks);
        Sonde s(ApiFixture::kAdmin);
        // The window is made active so focus lands inside the editor and Escape reaches the
        // focused widget.
        QApplication::setActiveWindow(&s.app.window);
        // A broker is seeded so the editors open with stored values to compare against.
        s.broker(QStringLiteral("x"));
        s.open();
        s.click(button);
        QWidget *editor = s.sheet(sheet);
        QVERIFY(editor);
        // The probe editor fills its lists asynchronously; waiting first makes sure the fill
        // itself is not mistaken for user input.
        if (sheet == QLatin1String("sensorEditor"))
            QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sensorePunto")) != nullptr; }));
        if (change == QLatin1String("sensorePunto"))
            s.choose(change, 0);
        else if (change == QLatin1String("sensoreAvanzati"))
            s.click(change);
        else if (!change.isEmpty())
            s.edit(change)->setText(QStringLiteral("frigo 2"));
        // Escape goes to the focused widget if it is inside the editor, else to the editor, as a
        // key press would.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && editor->isAncestorOf(focus) ? focus : editor, Qt::Key_Escape);
        settle();
        // Without changes the editor closes straight away and no question is shown.
        if (!asks) {
            QVERIFY(waitFor([&] { return s.app.visible(sheet) == nullptr; }));
            return;
        }
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaDialog")) != nullptr; }));
        QCOMPARE(s.text(QStringLiteral("confermaTitolo")), QStringLiteral("Uscire senza salvare?"));
        // Cancelling the question keeps the editor open with its input.
        s.click(QStringLiteral("confermaAnnulla"));
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaDialog")) == nullptr; }));
        QVERIFY(s.app.visible(sheet));
    }

    void newProbe()
    {
        Sonde s;
        s.broker(QStringLiteral("x"));
        s.open();
        s.click(QStringLiteral("sondeNuovo"));
        // The title tells a new mapping from an edit.
        QVERIFY(s.sheet(QStringLiteral("sensorEditor")));
        QCOMPARE(s.text(QStringLiteral("sensoreTitolo")), QStringLiteral("Mappa sonda Zigbee"));
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sensoreDispositivo")) && s.app.visible(QStringLiteral("sensorePunto")); }));
        auto *devices = s.app.visible<QComboBox>(QStringLiteral("sensoreDispositivo"));
        // Two detected devices are listed, each with its model, and none is preselected; the point
        // combo starts unselected too.
        QCOMPARE(devices->count(), 2);
        QCOMPARE(devices->itemText(0), QStringLiteral("sonda_cella (SONOFF SNZB-02)"));
        QCOMPARE(devices->currentIndex(), -1);
        QCOMPARE(s.app.visible<QComboBox>(QStringLiteral("sensorePunto"))->currentIndex(), -1);
        // The interval defaults to 30 and the threshold field stays hidden until the advanced
        // section is opened.
        QCOMPARE(s.edit(QStringLiteral("sensoreIntervallo"))->text(), QStringLiteral("30"));
        QVERIFY(!s.app.visible(QStringLiteral("sensoreSoglia")));

        // Saving with no device and no point shows both errors at once and sends nothing.
        s.save(QStringLiteral("sensoreSalva"), QStringLiteral("sensorEditor"));
        QCOMPARE(s.text(QStringLiteral("sensoreDeviceErrore")), QStringLiteral("Serve il nome del dispositivo"));
        QCOMPARE(s.text(QStringLiteral("sensorePuntoErrore")), QStringLiteral("Scegli il punto temperatura"));
        QCOMPARE(s.app.requests(QStringLiteral("POST"), QStringLiteral("/mqtt/sensors")), 0);

        // Choosing a device fills the device name and, while the display name is empty or still
        // automatic, the display name too, clearing the device error.
        s.choose(QStringLiteral("sensoreDispositivo"), 1);
        QCOMPARE(s.edit(QStringLiteral("sensoreDevice"))->text(), QStringLiteral("sonda_congelatore"));
        QCOMPARE(s.edit(QStringLiteral("sensoreNome"))->text(), QStringLiteral("sonda_congelatore"));
        QVERIFY(!s.app.visible(QStringLiteral("sensoreDeviceErrore")));
        // A typed display name is kept when another device is chosen; only the device name follows
        // the choice.
        s.edit(QStringLiteral("sensoreNome"))->setText(QStringLiteral("Frigo bar"));
        s.choose(QStringLiteral("sensoreDispositivo"), 0);
        QCOMPARE(s.edit(QStringLiteral("sensoreDevice"))->text(), QStringLiteral("sonda_cella"));
        QCOMPARE(s.edit(QStringLiteral("sensoreNome"))->text(), QStringLiteral("Frigo bar"));
        // The display name is cleared so the saved body carries an empty friendly name.
        s.edit(QStringLiteral("sensoreNome"))->setText(QString());
        // The second point in the list has id 2, as the saved body shows.
        s.choose(QStringLiteral("sensorePunto"), 1);
        QVERIFY(!s.app.visible(QStringLiteral("sensorePuntoErrore")));
        s.click(QStringLiteral("sensoreAvanzati"));
        // An empty threshold is left out of the body; a blank temperature field falls back to
        // "temperature"; a non-numeric interval falls back to 30.
        s.edit(QStringLiteral("sensoreSoglia"))->setText(QString());
        s.edit(QStringLiteral("sensoreCampoTemperatura"))->setText(QStringLiteral(" "));
        s.edit(QStringLiteral("sensoreIntervallo"))->setText(QStringLiteral("ogni tanto"));
        s.save(QStringLiteral("sensoreSalva"), QStringLiteral("sensorEditor"));
        QVERIFY(!s.app.visible(QStringLiteral("sensorEditor")));
        QCOMPARE(s.bodies(QStringLiteral("POST"), QStringLiteral("/mqtt/sensors")).last(),
                 json("{\"zigbee_device_name\":\"sonda_cella\",\"zigbee_friendly_name\":\"\",\"temperature_point_id\":2,"
                      "\"temperature_field\":\"temperature\",\"humidity_field\":\"humidity\",\"battery_field\":\"battery\","
                      "\"voltage_field\":\"voltage\",\"log_interval_minutes\":30}"));
        // With an empty friendly name the row's title is the device name.
        QVERIFY(waitFor([&] { return s.titles() == QStringList{QStringLiteral("sonda_cella")}; }));
    }

    // An existing probe whose point is not listed keeps its point; then it is removed.
    // A probe's pencil or bin clicked opens its sheet or question; Escape closes it and the button
    // has the focus again, with its ring.
    void probeButtons_ringAfterAnEscape_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("opened");
        // The pencil opens the probe editor; the bin opens the confirmation, found by its OK
        // button.
        QTest::newRow("pencil") << "sondaModifica" << "sensorEditor";
        QTest::newRow("bin") << "sondaElimina" << "confermaOk";
    }
    void probeButtons_ringAfterAnEscape()
    {
        QFETCH(QString, button);
        QFETCH(QString, opened);
        Sonde s;
        // A probe with a friendly name, alert voltage and interval, pointing at point 1.
        s.table("mqtt_sensors").insert(json("{\"environment_id\":1,\"zigbee_device_name\":\"sonda_cella\",\"zigbee_friendly_name\":\"Cella\","
                                            "\"temperature_point_id\":1,\"voltage_alert_mv\":2600,\"log_interval_minutes\":15}"));
        QApplication::setActiveWindow(&s.app.window);
        // The window must really be active for focus to return to the button after Escape.
        QVERIFY(QTest::qWaitForWindowActive(&s.app.window));
        s.open();
        auto *b = s.app.visible<QAbstractButton>(button);
        QVERIFY(b);
        s.click(button);
        QVERIFY(waitFor([&] { return s.app.visible(opened) != nullptr; }));
        settle();
        // Escape is sent to whatever holds focus inside the opened sheet or dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Closing must give the focus back to the very button that opened it.
        QVERIFY(waitFor([&] { return !s.app.visible(opened) && QApplication::focusWidget() == b; }));
        settle();
        QVERIFY(mostraFuoco(b));
        // Counts ring pixels in the button's accent colour; more than 20 means the focus ring is
        // actually drawn.
        const int ring = test::pixelDiAnello(b, accentOf(b));
        QVERIFY2(ring > 20, qPrintable(QString::number(ring)));
    }

    void editAndRemoveProbe()
    {
        Sonde s;
        s.table("mqtt_sensors").insert(json("{\"environment_id\":1,\"zigbee_device_name\":\"sonda_cella\",\"zigbee_friendly_name\":\"Cella\","
                                            "\"temperature_point_id\":1,\"voltage_alert_mv\":2600,\"log_interval_minutes\":15}"));
        s.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"),
                              answer(200, json("{\"ok\":true,\"points\":[{\"id\":2,\"name\":\"Congelatore\",\"type\":\"freezer\"}]}")));
        s.open();
        // The friendly name is used as the row title when present.
        QCOMPARE(s.titles(), QStringList{QStringLiteral("Cella")});
        s.click(QStringLiteral("sondaModifica"));
        QVERIFY(s.sheet(QStringLiteral("sensorEditor")));
        QCOMPARE(s.text(QStringLiteral("sensoreTitolo")), QStringLiteral("Modifica sonda"));
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sensorePunto")) != nullptr; }));
        // The unlisted point leaves the combo unselected, yet the saved body still sends point 1.
        QCOMPARE(s.app.visible<QComboBox>(QStringLiteral("sensorePunto"))->currentIndex(), -1);
        QCOMPARE(s.edit(QStringLiteral("sensoreIntervallo"))->text(), QStringLiteral("15"));
        // No broker: no devices, but the name can still be typed.
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sensoreNessunDispositivo")) != nullptr; }));
        // A device name typed by hand replaces the stored one.
        s.edit(QStringLiteral("sensoreDevice"))->setText(QStringLiteral("0x00158d000123abcd"));
        s.save(QStringLiteral("sensoreSalva"), QStringLiteral("sensorEditor"));
        QVERIFY(!s.app.visible(QStringLiteral("sensorEditor")));
        const auto puts = s.bodies(QStringLiteral("PUT"), QStringLiteral("/mqtt/sensors/1"));
        QCOMPARE(puts.size(), 1);
        // Fields the editor shows but the user did not touch, such as the alert voltage 2600, go
        // back unchanged.
        QCOMPARE(puts.last().value(QStringLiteral("temperature_point_id")).toInteger(), 1);
        QCOMPARE(puts.last().value(QStringLiteral("voltage_alert_mv")).toInteger(), 2600);
        QCOMPARE(puts.last().value(QStringLiteral("zigbee_device_name")).toString(), QStringLiteral("0x00158d000123abcd"));

        s.click(QStringLiteral("sondaElimina"));
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("confermaOk")) != nullptr; }));
        // The question quotes the probe's friendly name.
        QCOMPARE(s.text(QStringLiteral("confermaTesto")), QStringLiteral("Rimuovere il mapping di \"Cella\"?"));
        s.click(QStringLiteral("confermaOk"));
        // After the DELETE the list reloads and, with no probes left, shows the empty state.
        QVERIFY(waitFor([&] { return s.app.visible(QStringLiteral("sondeVuoto")) != nullptr; }));
        QCOMPARE(s.app.requests(QStringLiteral("DELETE"), QStringLiteral("/mqtt/sensors/1")), 1);
    }
};

// Creates the QApplication the widget tests need and runs every test slot.
QTEST_MAIN(TstSensorsPanel)
#include "tst_sensors_panel.moc"
