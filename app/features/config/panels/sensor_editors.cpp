/*
 * Two bottom-sheet editors for the sensor setup. BrokerEditor gathers the MQTT broker's address,
 * credentials and base topic, turns them into an MqttConfig with daInviare and saves it through
 * salvaFoglio. SensorEditor maps one Zigbee device to a temperature point. It follows the scope's
 * shared SondeProviders loaders for devices and points and refills its two combos each time either
 * changes. On save it checks the device name and the chosen point, then sends the fields through
 * salvaFoglio. Both editors return early while their save button is busy or once their scope has
 * gone.
 */
#include "features/config/panels/sensor_editors.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "features/config/panels/sensors_panel.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/fuoco.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

QProgressBar *barraAttesa(const QString &name, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(name);
    // A 0..0 range makes the bar an indeterminate busy indicator; with text hidden and 4 px high
    // it is a thin strip.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    return bar;
}

} // namespace

// ---- the broker editor ----

MqttConfig BrokerEditor::daInviare(const QString &url, const QString &user, const QString &pass, const QString &topic)
{
    // URL and user lose surrounding blanks. A blank topic becomes "zigbee2mqtt": "  " gives
    // "zigbee2mqtt", while " casa " gives "casa".
    MqttConfig c;
    c.brokerUrl = url.trimmed();
    c.username = user.trimmed();
    // As typed: blanks may belong to a password, and an empty one keeps the stored password.
    c.password = pass;
    c.baseTopic = topic.trimmed().isEmpty() ? QStringLiteral("zigbee2mqtt") : topic.trimmed();
    // Every config sent from here goes out active.
    c.isActive = true;
    return c;
}

BrokerEditor::BrokerEditor(StateScope &scope, std::optional<MqttConfig> config, bool passwordImpostata, QWidget *parent)
    : QWidget(parent), m_scope(&scope)
{
    QVBoxLayout *column = colonnaFoglio(this, QStringLiteral("brokerEditor"), QStringLiteral("brokerEditorTitolo"),
                                        QStringLiteral("Configura broker MQTT"));
    m_url = campo(QStringLiteral("brokerUrl"), QStringLiteral("URL broker"), QStringLiteral("link"), this);
    m_url.edit->setPlaceholderText(QStringLiteral("mqtt://10.10.0.1:1883"));
    // A new config starts from a local broker URL and the default topic.
    m_url.edit->setText(config ? config->brokerUrl : QStringLiteral("mqtt://localhost:1883"));
    m_url.edit->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(m_url.box);

    auto *credentials = new QHBoxLayout;
    credentials->setSpacing(10);
    m_user = campo(QStringLiteral("brokerUtente"), QStringLiteral("Username"), {}, this);
    m_user.edit->setText(config ? config->username : QString());
    m_user.edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_pass = campo(QStringLiteral("brokerPassword"), QStringLiteral("Password"), {}, this,
                   passwordImpostata ? QStringLiteral("Password impostata: lascia vuoto per non cambiarla") : QString());
    campoPassword(m_pass.edit);
    if (m_pass.help)
        m_pass.help->setWordWrap(true);
    // Never what the backend answered: only what is typed here goes out.
    m_pass.edit->clear();
    credentials->addWidget(m_user.box, 1, Qt::AlignTop);
    credentials->addWidget(m_pass.box, 1, Qt::AlignTop);
    column->addLayout(credentials);

    m_topic = campo(QStringLiteral("brokerTopic"), QStringLiteral("Base topic"), {}, this, QStringLiteral("Default: zigbee2mqtt"));
    m_topic.edit->setText(config ? config->baseTopic : QStringLiteral("zigbee2mqtt"));
    column->addWidget(m_topic.box);

    m_piede = admin::piedeFoglio(column, QStringLiteral("broker"), this);
    m_piede.salva->setTesto(QStringLiteral("Salva e connetti"));
    connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });
    // Return in any of the four fields saves, just as the button does; the busy check in save
    // drops repeats.
    for (const Campo &c : {m_url, m_user, m_pass, m_topic})
        connect(c.edit, &QLineEdit::returnPressed, this, [this] { spawn(save()); });
    admin::chiediSeModificato(this, m_piede.salva);
}

QCoro::Task<> BrokerEditor::save()
{
    if (m_piede.salva->isBusy() || !m_scope)
        co_return;
    // Only the URL is required; the footer error is cleared before each attempt.
    const bool noUrl = m_url.edit->text().trimmed().isEmpty();
    setFieldError(m_url, noUrl ? QStringLiteral("Serve l'indirizzo del broker") : QString());
    m_piede.errore->setMessage({});
    if (noUrl)
        co_return;
    // Raw field text goes in; daInviare does the trimming and the password stays as typed.
    const MqttConfig config = daInviare(m_url.edit->text(), m_user.edit->text(), m_pass.edit->text(), m_topic.edit->text());
    const auto api = m_scope->haccpApi();
    // The request captures api and config by value so it outlives this call. It returns an empty
    // string when the save succeeds and does not catch a failure of saveMqttConfig itself.
    std::function<QCoro::Task<QString>()> richiesta = [api, config]() -> QCoro::Task<QString> {
        co_await api->saveMqttConfig(config);
        co_return QString();
    };
    co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
}

// ---- the probe editor ----

SensorEditor::SensorEditor(StateScope &scope, std::optional<MqttSensor> sensor, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_providers(&SondeProviders::of(scope)), m_sensor(std::move(sensor))
{
    // Only an existing sensor presets m_pointId, so a new one has no point and save asks for one.
    const MqttSensor s = m_sensor.value_or(MqttSensor{});
    if (m_sensor)
        m_pointId = s.temperaturePointId;
    QVBoxLayout *column = colonnaFoglio(this, QStringLiteral("sensorEditor"), QStringLiteral("sensoreTitolo"),
                                        m_sensor ? QStringLiteral("Modifica sonda") : QStringLiteral("Mappa sonda Zigbee"));

    m_devicesAttesa = barraAttesa(QStringLiteral("sensoreDispositiviAttesa"), this);
    column->addWidget(m_devicesAttesa);
    m_nessunDispositivo = new QLabel(QStringLiteral("Nessun dispositivo rilevato dal bridge Zigbee2MQTT. Verifica che il broker sia "
                                                    "connesso e che il pairing sia attivo."),
                                     this);
    m_nessunDispositivo->setObjectName(QStringLiteral("sensoreNessunDispositivo"));
    m_nessunDispositivo->setWordWrap(true);
    m_nessunDispositivo->setProperty("role", QStringLiteral("muted"));
    m_nessunDispositivo->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(m_nessunDispositivo);
    m_dispositiviBox = config::tendina(QStringLiteral("sensoreDispositivo"), QStringLiteral("Dispositivo Zigbee rilevato"), m_dispositivi, this);
    // activated fires only on a user's pick, so refilling the combo does not overwrite the typed
    // device name.
    connect(m_dispositivi, &QComboBox::activated, this, &SensorEditor::sceltoDispositivo);
    column->addWidget(m_dispositiviBox);

    m_device = campo(QStringLiteral("sensoreDevice"), QStringLiteral("Nome dispositivo (topic)"), {}, this);
    m_device.edit->setPlaceholderText(QStringLiteral("es. 0x00158d000123abcd"));
    m_device.edit->setText(s.zigbeeDeviceName);
    // As the point's does, the error goes once there is something to send.
    connect(m_device.edit, &QLineEdit::textEdited, this, [this] { setFieldError(m_device, {}); });
    column->addWidget(m_device.box);
    m_friendly = campo(QStringLiteral("sensoreNome"), QStringLiteral("Nome leggibile"), {}, this);
    m_friendly.edit->setPlaceholderText(QStringLiteral("Frigo bar"));
    m_friendly.edit->setText(s.zigbeeFriendlyName);
    column->addWidget(m_friendly.box);

    m_puntiAttesa = barraAttesa(QStringLiteral("sensorePuntiAttesa"), this);
    column->addWidget(m_puntiAttesa);
    m_puntiErrore = new QLabel(QStringLiteral("Errore caricamento punti temperatura"), this);
    m_puntiErrore->setObjectName(QStringLiteral("sensorePuntiErrore"));
    m_puntiErrore->setProperty("role", QStringLiteral("danger"));
    column->addWidget(m_puntiErrore);
    // The point error label sits inside the combo's box, right under the combo.
    m_puntiBox = config::tendina(QStringLiteral("sensorePunto"), QStringLiteral("Punto temperatura assegnato"), m_punti, this);
    m_puntoErrore = new QLabel(m_puntiBox);
    m_puntoErrore->setObjectName(QStringLiteral("sensorePuntoErrore"));
    m_puntoErrore->setProperty("role", QStringLiteral("danger"));
    m_puntoErrore->setProperty("fieldError", true);
    m_puntoErrore->hide();
    m_puntiBox->layout()->addWidget(m_puntoErrore);
    // The chosen point is kept apart from the combo, so it survives the combo being cleared and
    // refilled.
    connect(m_punti, &QComboBox::activated, this, [this](int index) {
        m_pointId = m_punti->itemData(index).toLongLong();
        m_puntoErrore->hide();
    });
    column->addWidget(m_puntiBox);

    m_interval = campo(QStringLiteral("sensoreIntervallo"), QStringLiteral("Intervallo log (minuti)"), {}, this,
                       QStringLiteral("Frequenza di scrittura nello storico"));
    m_interval.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // A new sensor logs every 30 minutes by default.
    m_interval.edit->setText(m_sensor ? QString::number(s.logIntervalMinutes) : QStringLiteral("30"));
    column->addWidget(m_interval.box);

    m_avanzati = new QToolButton(this);
    m_avanzati->setObjectName(QStringLiteral("sensoreAvanzati"));
    m_avanzati->setText(QStringLiteral("Campi MQTT avanzati"));
    m_avanzati->setCheckable(true);
    m_avanzati->setProperty("soloVista", true);
    m_avanzati->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_avanzati->setAutoRaise(true);
    m_avanzati->setCursor(Qt::PointingHandCursor);
    m_avanzati->setStyleSheet(QStringLiteral("font-weight: 600;"));
    column->addWidget(m_avanzati);
    m_avanzatiBox = new QWidget(this);
    m_avanzatiBox->setObjectName(QStringLiteral("sensoreAvanzatiBox"));
    auto *advanced = new QVBoxLayout(m_avanzatiBox);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->setSpacing(10);
    m_tempField = campo(QStringLiteral("sensoreCampoTemperatura"), QStringLiteral("Campo temperatura (default: temperature)"), {}, m_avanzatiBox);
    m_tempField.edit->setText(s.temperatureField);
    m_humField = campo(QStringLiteral("sensoreCampoUmidita"), QStringLiteral("Campo umidità (default: humidity)"), {}, m_avanzatiBox);
    m_humField.edit->setText(s.humidityField);
    m_batField = campo(QStringLiteral("sensoreCampoBatteria"), QStringLiteral("Campo batteria (default: battery)"), {}, m_avanzatiBox);
    m_batField.edit->setText(s.batteryField);
    m_sogliaMv = campo(QStringLiteral("sensoreSoglia"), QStringLiteral("Avviso pila sotto (mV)"), {}, m_avanzatiBox,
                       QStringLiteral("Pila a bottone nuova ≈ 3000 mV, esausta ≈ 2600. A 2700 restano settimane per sostituirla."));
    m_sogliaMv.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m_sogliaMv.edit->setText(QString::number(s.voltageAlertMv));
    if (m_sogliaMv.help)
        m_sogliaMv.help->setWordWrap(true);
    for (const Campo &c : {m_tempField, m_humField, m_batField, m_sogliaMv})
        advanced->addWidget(c.box);
    m_avanzatiBox->hide();
    column->addWidget(m_avanzatiBox);
    // The arrow follows the toggle state and is redrawn on theme changes, so its colour tracks
    // mutedOf.
    const auto freccia = [this] {
        m_avanzati->setIcon(materialIcon(m_avanzati->isChecked() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                         mutedOf(this), 20));
    };
    connect(m_avanzati, &QToolButton::toggled, this, [this, freccia](bool open) {
        m_avanzatiBox->setVisible(open);
        freccia();
    });
    onThemeChange(this, freccia);

    m_piede = admin::piedeFoglio(column, QStringLiteral("sensore"), this);
    m_piede.salva->setTesto(QStringLiteral("Salva sonda"));
    connect(m_piede.salva, &QPushButton::clicked, this, [this] { spawn(save()); });

    // Connecting before loadOnce and rendering at once shows data the shared loaders may already
    // hold, then updates as they change.
    connect(&m_providers->devices, &StateHolder::changed, this, &SensorEditor::renderDevices);
    connect(&m_providers->points, &StateHolder::changed, this, &SensorEditor::renderPoints);
    m_providers->devices.loadOnce();
    m_providers->points.loadOnce();
    renderDevices();
    renderPoints();
    // The lists fill in as they load: the point chosen is what counts.
    m_punti->setProperty("soloVista", true);
    m_dispositivi->setProperty("soloVista", true);
    // The extra function gives the chosen point as text, empty when none is chosen.
    admin::chiediSeModificato(this, m_piede.salva, [this] { return m_pointId ? QString::number(*m_pointId) : QString(); });
}

void SensorEditor::renderDevices()
{
    const auto &devices = m_providers->devices;
    // Failed means an error with no load running; while a reload runs older data still counts as
    // ready. A failure hides both the bar and the device choices, with no message of its own.
    const bool failed = devices.hasError() && !devices.isLoading();
    const bool ready = devices.hasData() && !failed;
    m_devicesAttesa->setVisible(!failed && !ready);
    m_nessunDispositivo->setVisible(ready && devices.data()->isEmpty());
    m_dispositiviBox->setVisible(ready && !devices.data()->isEmpty());
    if (!ready)
        return;
    // The combo is rebuilt on each change; each item's data is the friendly name, which is what
    // gets written into the device field.
    m_dispositivi->clear();
    for (const ZigbeeDevice &d : *devices.data())
        m_dispositivi->addItem(d.friendlyName + QStringLiteral(" (") + d.vendor + u' ' + d.model + u')', d.friendlyName);
    // The typed device name is selected if listed; otherwise findData's -1 leaves no selection.
    m_dispositivi->setCurrentIndex(m_dispositivi->findData(m_device.edit->text()));
}

void SensorEditor::sceltoDispositivo(int index)
{
    const QString name = m_dispositivi->itemData(index).toString();
    m_device.edit->setText(name);
    setFieldError(m_device, {});
    // The friendly name is filled in only when empty, so one the user typed is kept.
    if (m_friendly.edit->text().isEmpty())
        m_friendly.edit->setText(name);
}

void SensorEditor::renderPoints()
{
    const auto &points = m_providers->points;
    // Same states as the devices, but a failure shows its own error label.
    const bool failed = points.hasError() && !points.isLoading();
    const bool ready = points.hasData() && !failed;
    m_puntiAttesa->setVisible(!failed && !ready);
    m_puntiErrore->setVisible(failed);
    m_puntiBox->setVisible(ready);
    if (!ready)
        return;
    m_punti->clear();
    for (const TemperaturePoint &p : *points.data())
        m_punti->addItem(p.name, p.id);
    // A point that is not listed stays chosen, unseen, until another is picked.
    m_punti->setCurrentIndex(m_pointId ? m_punti->findData(*m_pointId) : -1);
}

QCoro::Task<> SensorEditor::save()
{
    if (m_piede.salva->isBusy() || !m_scope)
        co_return;
    // Device and point are checked together so both errors show at once. The point message is set
    // every time and shown only when no point is chosen.
    const bool noDevice = m_device.edit->text().trimmed().isEmpty();
    setFieldError(m_device, noDevice ? QStringLiteral("Serve il nome del dispositivo") : QString());
    m_puntoErrore->setText(QStringLiteral("Scegli il punto temperatura"));
    m_puntoErrore->setVisible(!m_pointId);
    m_piede.errore->setMessage({});
    if (noDevice || !m_pointId)
        co_return;
    HaccpApi::SensorFields fields;
    fields.zigbeeDeviceName = m_device.edit->text().trimmed();
    fields.zigbeeFriendlyName = m_friendly.edit->text().trimmed();
    fields.temperaturePointId = *m_pointId;
    // The advanced, threshold and interval fields go as raw, untrimmed text and are not checked
    // here.
    fields.temperatureField = m_tempField.edit->text();
    fields.humidityField = m_humField.edit->text();
    fields.batteryField = m_batField.edit->text();
    fields.voltageAlertMv = m_sogliaMv.edit->text();
    fields.logIntervalMinutes = m_interval.edit->text();
    std::optional<qint64> id;
    // An existing sensor's id makes this an update; no id creates a new one.
    if (m_sensor)
        id = m_sensor->id;
    const auto api = m_scope->haccpApi();
    // Unlike the broker request, a failure is caught here and returned as "Non salvata: …"; an
    // empty string means success.
    std::function<QCoro::Task<QString>()> richiesta = [api, fields, id]() -> QCoro::Task<QString> {
        try {
            co_await api->saveSensor(fields, id);
        } catch (...) {
            co_return QStringLiteral("Non salvata: ") + ApiClient::errMessage(std::current_exception());
        }
        co_return QString();
    };
    co_await admin::salvaFoglio(this, m_piede, std::move(richiesta));
}

} // namespace haccp
