/*
 * Builds the "Sonde" tab: a broker card that shows the MQTT link, and a list of cards for the
 * mapped probes. Both read from one SondeProviders per state scope. The panel binds lazily once it
 * finds a StateScope above it, asks the broker and probe loaders for data, and re-renders on every
 * changed signal. Each render picks spinner, error, empty card or data through statoDi. Edits and
 * deletions run as coroutines through a bottom sheet or a confirmation, then reload the probes and
 * call notifyConfigChanged, which makes the provider reset and reload the points list. A session
 * change resets every loader already used.
 */
#include "features/config/panels/sensors_panel.h"

#include "core/api/api_client.h"
#include "core/auth/auth_controller.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "features/config/limiti_temperatura.h"
#include "features/config/panels/sensor_editors.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/conferma.h"
#include "widgets/occupato.h"
#include "widgets/rotella_attesa.h"
#include "widgets/status_badge.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

namespace {

// The side of the round "+" button.
constexpr int kFab = 56;

// Reads through the facade of the scope's session at each load.
template<typename T, typename Call>
typename Loader<T>::Fetch viaApi(StateScope &scope, Call call)
{
    // The scope is held as a QPointer, so a load that runs after the scope is gone throws an
    // AppError instead of using a dangling reference. haccpApi() is read on every call, so a load
    // after a session change goes through the new session's facade.
    return [s = QPointer<StateScope>(&scope), call]() -> QCoro::Task<T> {
        if (!s)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const auto api = s->haccpApi();
        T value = co_await call(*api);
        co_return value;
    };
}

// What a block shows for its loader: the error while there is nothing newer to wait for, the data
// once loaded, else the spinner.
struct Stato {
    // fallito means the loader holds an error that no load in flight will replace; pronto means
    // there is data to show.
    bool fallito = false;
    bool pronto = false;
};

template<typename T>
Stato statoDi(const Loader<T> *loader)
{
    Stato st;
    // Worked cases: an error with no data fails even while loading. An error plus old data while a
    // reload runs (isLoading and hasData both true) does not fail, so the old data stays on
    // screen. The same error once the reload has ended (isLoading false) fails and replaces the
    // data. A null loader gives both false, which means the spinner.
    st.fallito = loader && loader->hasError() && (!loader->isLoading() || !loader->hasData());
    st.pronto = loader && loader->hasData() && !st.fallito;
    return st;
}

// True only for a super admin. No scope or no signed-in user gives false, which hides the broker's
// Configure button and shows the note.
bool amministratore(StateScope *scope)
{
    if (!scope)
        return false;
    const auto &user = scope->authController().state().user;
    return user && user->isSuperAdmin();
}

QFrame *scheda(const QString &name, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setProperty("card", true);
    return card;
}

// Plain text, so names and addresses from the backend are never read as rich text. The size is an
// explicit px value: 12 by default, 11 in probe rows, 14 in the empty card.
QLabel *testoMuto(const QString &name, QWidget *parent, int px = 12)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("muted"));
    label->setStyleSheet(fontSizeCss(px) + u';');
    return label;
}

// The icon is painted once, in parent's accent colour at creation time; nothing here repaints it
// on a theme change.
QPushButton *bottone(const QString &name, const QString &text, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(materialIcon(icon, accentOf(parent), 18), text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// ---- providers ----

SondeProviders &SondeProviders::of(StateScope &scope)
{
    // There is one provider per scope. A direct child of the scope with the right type is reused,
    // so every panel and editor of that scope shares the same loaders. Otherwise a new one is made
    // with the scope as its QObject parent, which then owns it.
    if (auto *found = scope.findChild<SondeProviders *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new SondeProviders(scope);
}

SondeProviders::SondeProviders(StateScope &scope) : QObject(&scope)
{
    QPointer<StateScope> s(&scope);
    // Only the fetch functions are set here; nothing loads until someone calls loadOnce or reload.
    mqttCfg.setFetch(viaApi<HaccpApi::MqttConfigAnswer>(scope, [](HaccpApi &api) { return api.getMqttConfig(); }));
    sensors.setFetch(viaApi<QList<MqttSensor>>(scope, [](HaccpApi &api) { return api.listSensors(); }));
    devices.setFetch(viaApi<QList<ZigbeeDevice>>(scope, [](HaccpApi &api) { return api.listZigbeeDevices(); }));
    points.setFetch(viaApi<QList<TemperaturePoint>>(scope, [](HaccpApi &api) { return api.listTemperaturePoints(false); }));
    // A change of the configuration shows the list as loading, not the points it may have changed.
    connect(&scope.configRefresh(), &StateHolder::changed, this, [this] {
        // A points loader never asked for (generation 0) is left alone, so a configuration change
        // does not trigger its first load. reset comes before reload, so viewers see a loading
        // state, not the old points.
        if (points.generation() == 0)
            return;
        points.reset();
        points.reload();
    });
    // Another session's broker and probes are not this one's: drop them, then load afresh.
    connect(&scope, &StateScope::haccpApiChanged, this, [this, s] {
        // The broker and the probes are the manager's: an employee is refused them.
        const bool signedIn = s && s->gestisceLocale();
        // Loaders never used stay at generation 0 and are skipped. Example: after signing in as
        // manager, a sensors loader used before is reset and reloaded, while devices, never
        // opened, waits for the editor's first request. Without gestisceLocale, used loaders are
        // only emptied.
        const auto refresh = [signedIn](auto &loader) {
            if (loader.generation() == 0)
                return;
            loader.reset();
            if (signedIn)
                loader.reload();
        };
        refresh(mqttCfg);
        refresh(sensors);
        refresh(devices);
        refresh(points);
    });
}

// Any state other than "connected" or "error", the empty one included, reads "Non connesso".
QString statoBroker(const MqttStatus &status)
{
    if (status.state == QLatin1String("connected"))
        return QStringLiteral("Connesso");
    if (status.state == QLatin1String("error"))
        return QStringLiteral("Errore");
    return QStringLiteral("Non connesso");
}

// ---- the broker card ----

BrokerCard::BrokerCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BrokerCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Three alternative blocks in one column (spinner, error card, data card); render shows
    // exactly one of them.
    m_attesa = scheda(QStringLiteral("brokerAttesa"), this);
    auto *attesa = new QVBoxLayout(m_attesa);
    attesa->setContentsMargins(16, 20, 16, 20);
    attesa->addWidget(new RotellaAttesa(28, {}, m_attesa), 0, Qt::AlignHCenter);
    outer->addWidget(m_attesa);

    m_errore = admin::schedaErrore(QStringLiteral("brokerCaricaErrore"), {}, this);
    // The error card's text label is found by its object name; render writes the loader's error
    // message into it.
    m_erroreTesto = m_errore->findChild<QLabel *>(QStringLiteral("brokerCaricaErroreTesto"));
    outer->addWidget(m_errore);

    m_dati = scheda(QStringLiteral("brokerScheda"), this);
    auto *column = new QVBoxLayout(m_dati);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto *icon = new QLabel(m_dati);
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Broker MQTT"), m_dati);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    heading->addWidget(title, 1);
    // Starts as a muted "Non connesso"; render sets the real words and colour once data arrives.
    m_badge = new StatusBadge(QStringLiteral("Non connesso"), mutedOf(this), true, {}, m_dati);
    m_badge->setObjectName(QStringLiteral("brokerStato"));
    heading->addWidget(m_badge);
    column->addLayout(heading);
    m_indirizzo = testoMuto(QStringLiteral("brokerIndirizzo"), m_dati);
    column->addWidget(m_indirizzo);
    m_bridge = testoMuto(QStringLiteral("brokerBridge"), m_dati);
    column->addWidget(m_bridge);
    m_nota = testoMuto(QStringLiteral("brokerNota"), m_dati);
    m_nota->setText(QStringLiteral("Il collegamento del gateway lo configura NORVELLO."));
    column->addWidget(m_nota);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_configura = bottone(QStringLiteral("brokerConfigura"), QStringLiteral("Configura broker"), QStringLiteral("settings"), m_dati);
    connect(m_configura, &QPushButton::clicked, this, [this] {
        // Nothing opens until the config has loaded. The editor gets the current config and the
        // passwordImpostata flag from the last answer.
        if (!m_providers || !m_providers->mqttCfg.hasData())
            return;
        const HaccpApi::MqttConfigAnswer &got = *m_providers->mqttCfg.data();
        spawn(editBroker(got.config, got.passwordImpostata));
    });
    buttons->addWidget(m_configura);
    m_riconnetti = bottone(QStringLiteral("brokerRiconnetti"), QStringLiteral("Riconnetti"), QStringLiteral("refresh"), m_dati);
    connect(m_riconnetti, &QPushButton::clicked, this, [this] {
        // A second click while a reconnect is still busy is ignored; riconnetti marks the button
        // busy for its whole run.
        if (!occupato(m_riconnetti))
            spawn(riconnetti());
    });
    buttons->addWidget(m_riconnetti);
    buttons->addStretch(1);
    column->addLayout(buttons);
    outer->addWidget(m_dati);
    // On a theme change the cloud icon is repainted in the new accent, and render picks the badge
    // colour again from the new theme.
    onThemeChange(this, [this, icon] {
        setIconPixmap(icon, QStringLiteral("cloud"), accentOf(this), 22);
        render();
    });
}

// Links the card to the config loader and to auth, so the badge follows new answers and the
// Configure button follows the user's role. It starts no load; SensorsPanel::bind does that.
void BrokerCard::bind(StateScope &scope)
{
    m_scope = &scope;
    m_providers = &SondeProviders::of(scope);
    connect(&m_providers->mqttCfg, &StateHolder::changed, this, &BrokerCard::render);
    connect(&scope.authController(), &StateHolder::changed, this, &BrokerCard::render);
    render();
}

void BrokerCard::render()
{
    // Before bind there are no providers. statoDi then gets null and returns neither failed nor
    // ready, so only the spinner shows.
    const Loader<HaccpApi::MqttConfigAnswer> *cfg = m_providers ? &m_providers->mqttCfg : nullptr;
    const auto [failed, ready] = statoDi(cfg);
    m_attesa->setVisible(!failed && !ready);
    m_errore->setVisible(failed);
    m_dati->setVisible(ready);
    if (failed)
        m_erroreTesto->setText(ApiClient::errMessage(cfg->error()));
    if (!ready)
        return;
    const HaccpApi::MqttConfigAnswer &got = *cfg->data();
    const ThemeColors &c = themeColors(isDarkContext(this));
    const QString stato = statoBroker(got.status);
    // Same three cases as statoBroker: connected is success, error is danger, anything else is
    // muted.
    const QColor colore = got.status.state == QLatin1String("connected") ? c.success
                          : got.status.state == QLatin1String("error")   ? c.danger
                                                                          : c.muted;
    m_badge->set(stato, colore, true);
    const bool indirizzo = got.config && !got.config->brokerUrl.isEmpty();
    m_indirizzo->setText(indirizzo ? got.config->brokerUrl : QStringLiteral("Nessun broker configurato"));
    // The bridge line is hidden when the status has no bridge state; its text is still set, with
    // an empty value.
    m_bridge->setVisible(got.status.bridgeState.has_value());
    m_bridge->setText(QStringLiteral("Zigbee2MQTT: ") + got.status.bridgeState.value_or(QString()));
    // Non-admins see the note instead of Configure. Riconnetti stays visible for everyone.
    const bool admin = amministratore(m_scope);
    m_nota->setVisible(!admin);
    m_configura->setVisible(admin);
}

QCoro::Task<> BrokerCard::editBroker(std::optional<MqttConfig> config, bool passwordImpostata)
{
    if (!m_scope)
        co_return;
    // After the await only locals are used. The guarded providers pointer is null if the provider
    // was destroyed in the meantime. A true result, meaning a save, reloads the config so the card
    // shows the new broker.
    QPointer<SondeProviders> providers(m_providers);
    const QVariant result = co_await BottomSheet::open(this, new BrokerEditor(*m_scope, std::move(config), passwordImpostata));
    if (result.toBool() && providers)
        providers->mqttCfg.reload();
}

QCoro::Task<> BrokerCard::riconnetti()
{
    if (!m_scope)
        co_return;
    // Guarded copies, because the card or the provider may be destroyed while the request is
    // pending. Occupato keeps the button busy until the coroutine ends.
    QPointer<BrokerCard> self(this);
    QPointer<SondeProviders> providers(m_providers);
    const auto api = m_scope->haccpApi();
    Occupato busy(m_riconnetti);
    try {
        // On failure only the error snack shows and the config is not reloaded. On success the
        // reload lets the badge show the new state.
        co_await api->reconnectMqtt();
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Riconnessione non riuscita: ") + ApiClient::errMessage(std::current_exception()),
                         SnackOptions::errore());
        co_return;
    }
    if (providers)
        providers->mqttCfg.reload();
    if (self)
        showAppSnack(self, QStringLiteral("Riconnessione richiesta"));
}

// ---- a probe's row ----

bool SensorRow::dentroLimiti(double temperature, std::optional<double> min, std::optional<double> max)
{
    // NaN compares false with everything. Without this check, a NaN would count as within limits
    // whenever both limits are absent.
    if (std::isnan(temperature))
        return false;
    // A missing limit leaves that side open. Example: min 0 and max 4 accept 3.5 and reject 5;
    // with no min and max 4, -20 is accepted.
    return (!min || temperature >= *min) && (!max || temperature <= *max);
}

SensorRow::Vista SensorRow::vista(const MqttSensor &s)
{
    Vista v;
    // With no last temperature the tone stays Nessuno, and the stripe is muted.
    if (s.lastTemperature)
        v.tono = dentroLimiti(*s.lastTemperature, s.minThreshold, s.maxThreshold) ? Tono::Ok : Tono::Fuori;
    v.titolo = s.zigbeeFriendlyName.isEmpty() ? s.zigbeeDeviceName : s.zigbeeFriendlyName;
    // The limits are appended only when at least one is set. limiteTemperatura formats each side,
    // including a missing one.
    v.info = s.pointName + QStringLiteral(" • ogni ") + QString::number(s.logIntervalMinutes) + QStringLiteral(" min");
    if (s.minThreshold || s.maxThreshold)
        v.info += QStringLiteral(" • ") + limiteTemperatura(s.minThreshold) + QStringLiteral(" / ") + limiteTemperatura(s.maxThreshold);
    // A battery warning needs a measured voltage below voltageAlertMv; with no voltage there is no
    // warning.
    v.pilaScarica = s.lastVoltage && *s.lastVoltage < s.voltageAlertMv;
    // The reading line exists only when there is a last reading time. Temperature, battery and
    // volts are each added only if present.
    if (s.lastReadingAt) {
        QString line = QStringLiteral("Ultima lettura: ") + s.lastReadingAt->toLocalTime().toString(QStringLiteral("dd/MM HH:mm"));
        if (s.lastTemperature)
            line += QStringLiteral(" • ") + Formato::temperatura(s.lastTemperature);
        if (s.lastBattery)
            line += QStringLiteral(" • 🔋 ") + QString::number(*s.lastBattery) + u'%';
        if (const auto volts = s.voltageLabel())
            line += QStringLiteral(" (") + *volts + u')';
        v.lettura = line;
    }
    if (s.lastTemperature)
        v.pillola = Formato::temperatura(s.lastTemperature);
    return v;
}

SensorRow::SensorRow(const MqttSensor &sensor, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("sondaRiga"));
    setProperty("card", true);
    // The row is built once from the probe. The panel rebuilds every row on each render instead of
    // updating one in place.
    const Vista v = vista(sensor);
    setProperty("tono", int(v.tono));
    setAccessibleName(v.titolo);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 10, 12);
    row->setSpacing(12);
    auto *stripe = new QFrame(this);
    stripe->setObjectName(QStringLiteral("sondaStriscia"));
    stripe->setFixedSize(4, 40);
    row->addWidget(stripe, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *title = new QLabel(v.titolo, this);
    title->setObjectName(QStringLiteral("sondaTitolo"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(title);
    QLabel *info = testoMuto(QStringLiteral("sondaInfo"), this, 11);
    info->setText(v.info);
    column->addWidget(info);
    QLabel *lettura = nullptr;
    if (v.lettura) {
        lettura = testoMuto(QStringLiteral("sondaLettura"), this, 11);
        lettura->setText(*v.lettura);
        // A low-battery reading line loses the muted role. Its bold danger style is set in the
        // theme lambda below.
        if (v.pilaScarica)
            lettura->setProperty("role", QVariant());
        column->addWidget(lettura);
    }
    QLabel *pila = nullptr;
    if (v.pilaScarica) {
        pila = new QLabel(QStringLiteral("Pila quasi esaurita: sostituiscila"), this);
        pila->setObjectName(QStringLiteral("sondaPila"));
        column->addWidget(pila);
    }
    row->addLayout(column, 1);

    QLabel *pill = nullptr;
    if (v.pillola) {
        pill = new QLabel(*v.pillola, this);
        pill->setObjectName(QStringLiteral("sondaPillola"));
        row->addWidget(pill, 0, Qt::AlignVCenter);
    }
    QToolButton *edit = admin::bottoneIcona(QStringLiteral("sondaModifica"), QStringLiteral("edit"), QStringLiteral("Modifica"), this);
    // The probe is captured by value. The signal carries that copy, which the panel hands to the
    // editor or to the delete.
    connect(edit, &QToolButton::clicked, this, [this, sensor] { emit modifica(sensor); });
    row->addWidget(edit, 0, Qt::AlignVCenter);
    QToolButton *del = admin::bottoneIcona(QStringLiteral("sondaElimina"), QStringLiteral("delete"), QStringLiteral("Rimuovi"), this);
    connect(del, &QToolButton::clicked, this, [this, sensor] { emit elimina(sensor); });
    row->addWidget(del, 0, Qt::AlignVCenter);
    // Clicked, they take the focus: what they open gives it back to them when it closes.
    edit->setFocusPolicy(Qt::StrongFocus);
    del->setFocusPolicy(Qt::StrongFocus);

    // Copied out of v, a local, for the theme lambda.
    const Tono tono = v.tono;
    const bool scarica = v.pilaScarica;
    onThemeChange(this, [this, tono, scarica, stripe, lettura, pila, pill, del] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        // Ok is success, Fuori is danger, Nessuno is muted. The pill's background is the same
        // colour at 12% alpha.
        const QColor colore = tono == Tono::Ok ? c.success : tono == Tono::Fuori ? c.danger : c.muted;
        stripe->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colore.name()));
        if (lettura && scarica)
            lettura->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 700; color: %1;").arg(c.danger.name()));
        if (pila)
            pila->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(c.danger.name()));
        if (pill)
            pill->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 700; color: %1; background: %2; border-radius: 10px;"
                                               " padding: 3px 9px;")
                                    .arg(colore.name(), rgbaCss(colore, 0.12)));
        del->setIcon(materialIcon(QStringLiteral("delete"), c.danger, 22));
    });
}

// ---- the tab ----

SensorsPanel::SensorsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SensorsPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = admin::scrollLista(QStringLiteral("sondeScorri"), this);
    // Pull to refresh reloads through ricarica.
    tiraPerAggiornare(m_scroll, [this] { ricarica(); });
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // Room at the end, so that the "+" covers nothing.
    column->setContentsMargins(16, 12, 16, 80 + 8);
    column->setSpacing(10);
    m_broker = new BrokerCard(content);
    column->addWidget(m_broker);

    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(2, 8, 0, 0);
    heading->setSpacing(8);
    auto *icon = new QLabel(content);
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Sonde mappate"), content);
    title->setObjectName(QStringLiteral("sondeTitolo"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    heading->addWidget(title, 1);
    column->addLayout(heading);

    m_attesa = new QWidget(content);
    auto *attesa = new QVBoxLayout(m_attesa);
    attesa->setContentsMargins(0, 24, 0, 0);
    auto *rotella = new RotellaAttesa(32, {}, m_attesa);
    rotella->setObjectName(QStringLiteral("sondeAttesa"));
    attesa->addWidget(rotella, 0, Qt::AlignHCenter);
    column->addWidget(m_attesa);
    m_errore = admin::schedaErrore(QStringLiteral("sondeErrore"), {}, content);
    m_erroreTesto = m_errore->findChild<QLabel *>(QStringLiteral("sondeErroreTesto"));
    column->addWidget(m_errore);
    m_vuoto = scheda(QStringLiteral("sondeVuoto"), content);
    auto *vuoto = new QVBoxLayout(m_vuoto);
    vuoto->setContentsMargins(18, 16, 18, 16);
    QLabel *vuotoTesto = testoMuto(QStringLiteral("sondeVuotoTesto"), m_vuoto, 14);
    vuotoTesto->setText(QStringLiteral("Nessuna sonda mappata. Premi + per aggiungerne una."));
    vuoto->addWidget(vuotoTesto);
    column->addWidget(m_vuoto);
    m_righe = new QWidget(content);
    m_righe->setObjectName(QStringLiteral("sondeRighe"));
    m_righeLayout = new QVBoxLayout(m_righe);
    m_righeLayout->setContentsMargins(0, 0, 0, 0);
    m_righeLayout->setSpacing(8);
    column->addWidget(m_righe);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // The "+" belongs to the panel, not to the scrolled content, so it floats above the list.
    // resizeEvent places it.
    m_nuovo = new QPushButton(this);
    m_nuovo->setObjectName(QStringLiteral("sondeNuovo"));
    m_nuovo->setToolTip(QStringLiteral("Mappa sonda"));
    m_nuovo->setAccessibleName(QStringLiteral("Mappa sonda"));
    m_nuovo->setFixedSize(kFab, kFab);
    m_nuovo->setIconSize(QSize(26, 26));
    m_nuovo->setCursor(Qt::PointingHandCursor);
    // No probe means the editor opens on a new mapping.
    connect(m_nuovo, &QPushButton::clicked, this, [this] { spawn(editSensor(std::nullopt)); });
    onThemeChange(this, [this, icon] {
        const ThemeColors &c = themeColors(isDarkContext(this));
        setIconPixmap(icon, QStringLiteral("sensors"), c.accent, 20);
        m_nuovo->setIcon(materialIcon(QStringLiteral("add"), c.onAccent, 26));
        m_nuovo->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 16px; border: none; }"
                                              "QPushButton[focusTastiera=\"true\"] { border: 3px solid %2; }")
                                   .arg(c.accent.name(), c.text.name()));
    });
    // The first render runs before any scope is known, so only the spinner shows.
    render();
}

bool SensorsPanel::event(QEvent *event)
{
    // The scope is looked up lazily, on reparenting or on show, because at construction the panel
    // may have no parent yet. Once m_scope is set, this stops. If no scope is found, it tries
    // again at the next such event.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void SensorsPanel::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    m_providers = &SondeProviders::of(*m_scope);
    m_broker->bind(*m_scope);
    connect(&m_providers->sensors, &StateHolder::changed, this, &SensorsPanel::render);
    // Asks only for the broker config and the probes; devices and points are left to the editor.
    m_providers->mqttCfg.loadOnce();
    m_providers->sensors.loadOnce();
    render();
}

void SensorsPanel::ricarica()
{
    if (!m_providers)
        return;
    m_providers->mqttCfg.reload();
    m_providers->sensors.reload();
    // Only a list already asked for: the editor loads it when it first opens.
    if (m_providers->devices.generation() > 0)
        m_providers->devices.reload();
}

void SensorsPanel::render()
{
    const Loader<QList<MqttSensor>> *sensors = m_providers ? &m_providers->sensors : nullptr;
    const auto [failed, ready] = statoDi(sensors);
    m_attesa->setVisible(!failed && !ready);
    m_errore->setVisible(failed);
    if (failed)
        m_erroreTesto->setText(ApiClient::errMessage(sensors->error()));
    // The && short-circuit means data() is read only when ready, and ready implies the loader has
    // data.
    m_vuoto->setVisible(ready && sensors->data()->isEmpty());
    m_righe->setVisible(ready && !sensors->data()->isEmpty());
    // Every render takes out all old rows, even when not ready. deleteLater defers their
    // destruction to the event loop; the layout items are freed at once.
    while (QLayoutItem *item = m_righeLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!ready)
        return;
    // Probes are few: one small card each.
    for (const MqttSensor &s : *sensors->data()) {
        auto *row = new SensorRow(s, m_righe);
        connect(row, &SensorRow::modifica, this, [this](const MqttSensor &sensor) { spawn(editSensor(sensor)); });
        connect(row, &SensorRow::elimina, this, [this](const MqttSensor &sensor) { spawn(elimina(sensor)); });
        m_righeLayout->addWidget(row);
    }
}

QCoro::Task<> SensorsPanel::editSensor(std::optional<MqttSensor> sensor)
{
    if (!m_scope)
        co_return;
    // Guarded copies, used after the sheet closes. A true result reloads the probes and announces
    // a configuration change, which makes the provider reload the points.
    QPointer<StateScope> s(m_scope);
    QPointer<SondeProviders> providers(m_providers);
    const QVariant result = co_await BottomSheet::open(this, new SensorEditor(*s, std::move(sensor)));
    if (!result.toBool())
        co_return;
    if (providers)
        providers->sensors.reload();
    if (s)
        notifyConfigChanged(*s);
}

QCoro::Task<> SensorsPanel::elimina(MqttSensor sensor)
{
    QPointer<SensorsPanel> self(this);
    ConfermaOptions options;
    options.titolo = QStringLiteral("Rimuovere sonda?");
    // The confirmation names the probe with the same title its row shows.
    options.testo = QStringLiteral("Rimuovere il mapping di \"") + SensorRow::vista(sensor).titolo + QStringLiteral("\"?");
    options.conferma = QStringLiteral("Rimuovi");
    options.pericolo = true;
    const bool ok = co_await chiediConferma(this, options);
    // The panel and its scope are checked again after the dialog, since either may be gone by
    // then.
    if (!ok || !self || !m_scope)
        co_return;
    QPointer<StateScope> s(m_scope);
    QPointer<SondeProviders> providers(m_providers);
    const auto api = s->haccpApi();
    try {
        // On failure a snack shows and the list is left as it was; only success reloads and
        // announces the change.
        co_await api->deleteSensor(sensor.id);
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Sonda non rimossa: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
        co_return;
    }
    if (providers)
        providers->sensors.reload();
    if (s)
        notifyConfigChanged(*s);
}

void SensorsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Puts the "+" 16 px in from the bottom-right corner. raise keeps it above the scroll area,
    // which was added earlier.
    m_nuovo->move(width() - kFab - 16, height() - kFab - 16);
    m_nuovo->raise();
}

} // namespace haccp
