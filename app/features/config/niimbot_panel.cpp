/*
 * Builds the settings card for the Bluetooth NIIMBOT label printer, plus a small battery badge
 * shown inside it. Once the panel is placed under a StateScope, it finds that scope and the
 * NiimbotService. From then on, each edit is stored through AuthStorage by salvaPreferenza, and
 * render redraws the whole card from storage and the service status. The printer actions (scan and
 * pick, test label, test pattern, battery reading) run as coroutines that set the panel busy. Busy
 * disables the controls and turns away a second action until the first ends. Failures go to the
 * print-error dialog.
 */
#include "features/config/niimbot_panel.h"

#include "core/auth/auth_storage.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/tasti_in_attesa.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/printer/niimbot/niimbot_log_dialog.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/flow_layout.h"
#include "widgets/fuoco.h"
#include "widgets/interruttore.h"
#include "widgets/rotella_attesa.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace haccp {

namespace {

// Lays out one labelled form row. The minimum label width of 110 keeps the fields of all rows
// aligned, and the buddy link ties the label to its field for mnemonics and focus.
QWidget *riga(const QString &label, QWidget *field, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto *t = new QLabel(label, w);
    t->setMinimumWidth(110);
    t->setBuddy(field);
    l->addWidget(t);
    l->addWidget(field, 1);
    return w;
}

// A failure of the printer is the print-error dialog, without the settings link: this is the
// settings page.
QCoro::Task<> erroreStampante(QWidget *context, std::exception_ptr failure)
{
    ErroreStampaOptions options;
    options.conImpostazioni = false;
    co_await mostraErroreStampa(context, failure, options);
}

} // namespace

// Resolves the colour at call time through the stored member pointer, so after a dark or light
// theme switch the matching colour comes back without rebuilding the widget. Without a level it
// stays muted.
QColor CaricaNiimbot::coloreTesto() const
{
    return themeColors(isDarkContext(this)).*m_textColour;
}

CaricaNiimbot::CaricaNiimbot(std::optional<NiimbotBatteryLevel> level, std::optional<QDateTime> readAt, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("caricaNiimbot"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("caricaNiimbotTesto"));
    if (!level) {
        m_text->setText(QStringLiteral("Carica: —"));
        m_text->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(midlight);"));
    } else {
        // Levels are clamped to 0..4 so any reading picks an icon. For example, a level of 1 gives
        // battery_2_bar, counts as low and is drawn in the danger colour, while 6 becomes 4 and
        // battery_full.
        const int n = std::clamp(level->level, 0, 4);
        static const char *const kIcons[] = {"battery_0_bar", "battery_2_bar", "battery_4_bar", "battery_6_bar", "battery_full"};
        const bool low = n <= 1;
        const QColor iconColour = low ? dangerOf(this) : successOf(this);
        m_textColour = low ? &ThemeColors::danger : &ThemeColors::muted;
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("caricaNiimbotIcona"));
        icon->setProperty("icona", QString::fromLatin1(kIcons[n]));
        setIconPixmap(icon, QString::fromLatin1(kIcons[n]), iconColour, 18);
        row->addWidget(icon);
        m_text->setText(QStringLiteral("%1/4").arg(n));
        m_text->setStyleSheet(low ? QStringLiteral("font-size: 12px; font-weight: 700; color: palette(link-visited);")
                                  : QStringLiteral("font-size: 12px; font-weight: 700; color: palette(midlight);"));
    }
    row->addWidget(m_text);
    setToolTip(readAt ? QStringLiteral("Letta alle ") + readAt->toString(QStringLiteral("HH:mm")) : QStringLiteral("Carica della stampante"));
}

QString CaricaNiimbot::testo() const
{
    return m_text->text();
}

NiimbotPanel::NiimbotPanel(bool autoScan, QWidget *parent) : QFrame(parent), m_autoScan(autoScan)
{
    setObjectName(QStringLiteral("NiimbotPanel"));
    setProperty("card", true);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    setIconPixmap(icon, QStringLiteral("bluetooth"), accentOf(this), 22);
    head->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Stampante Niimbot"), this);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    head->addWidget(title, 1);
    // Only user clicks store the preference. render sets the checked state with setChecked, which
    // does not emit clicked, so redrawing never writes back to storage.
    m_switch = new Interruttore(this);
    m_switch->setObjectName(QStringLiteral("niimbotAttiva"));
    m_switch->setAccessibleName(QStringLiteral("Stampante Niimbot"));
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        salvaPreferenza([on](AuthStorage &storage) { return storage.setNiimbotEnabled(on); });
    });
    head->addWidget(m_switch);
    col->addLayout(head);
    m_hint = config::testoTenue(QStringLiteral("niimbotSpiegazione"), {}, this, 12);
    col->addWidget(m_hint);
    m_stato = new QLabel(this);
    m_stato->setObjectName(QStringLiteral("niimbotStato"));
    m_stato->setWordWrap(true);
    m_stato->setTextFormat(Qt::PlainText);
    col->addWidget(m_stato);
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_bannerSlot);

    auto *printerRow = new QHBoxLayout;
    auto *pIcon = new QLabel(this);
    setIconPixmap(pIcon, QStringLiteral("print"), mutedOf(this), 20);
    printerRow->addWidget(pIcon);
    m_printer = new QLabel(this);
    m_printer->setObjectName(QStringLiteral("niimbotStampante"));
    m_printer->setTextFormat(Qt::PlainText);
    m_printer->setStyleSheet(QStringLiteral("font-weight: 700;"));
    printerRow->addWidget(m_printer, 1);
    m_batterySlot = new QVBoxLayout;
    printerRow->addLayout(m_batterySlot);
    col->addLayout(printerRow);

    m_size = new QComboBox(this);
    rotellaSoloConFuoco(m_size);
    m_size->setObjectName(QStringLiteral("niimbotFormato"));
    m_size->addItem(QStringLiteral("50 × 30 mm"), QStringLiteral("50x30"));
    m_size->addItem(QStringLiteral("40 × 20 mm"), QStringLiteral("40x20"));
    // Item data holds the size as "WxH": "40x20" splits into 40 and 20 and is stored as width and
    // height, and data that does not split into exactly two parts is ignored. activated fires only
    // on user choice, so render selecting an item never stores it again.
    connect(m_size, &QComboBox::activated, this, [this](int i) {
        const QStringList parts = m_size->itemData(i).toString().split(QLatin1Char('x'));
        if (parts.size() != 2)
            return;
        const int w = parts.at(0).toInt();
        const int h = parts.at(1).toInt();
        salvaPreferenza([w, h](AuthStorage &storage) { return storage.setNiimbotLabel(w, h); });
    });
    col->addWidget(riga(QStringLiteral("Etichetta:"), m_size, this));
    m_density = new QComboBox(this);
    rotellaSoloConFuoco(m_density);
    m_density->setObjectName(QStringLiteral("niimbotDensita"));
    for (int d = 1; d <= 5; ++d)
        m_density->addItem(QString::number(d), d);
    connect(m_density, &QComboBox::activated, this, [this](int i) {
        const int d = m_density->itemData(i).toInt();
        salvaPreferenza([d](AuthStorage &storage) { return storage.setNiimbotDensity(d); });
    });
    col->addWidget(riga(QStringLiteral("Densità:"), m_density, this));
    m_type = new QComboBox(this);
    rotellaSoloConFuoco(m_type);
    m_type->setObjectName(QStringLiteral("niimbotTipo"));
    // The number after each caption is the value stored as the label type and looked up by render;
    // the list order is only the display order.
    m_type->addItem(QStringLiteral("Con gap (adesive)"), 1);
    m_type->addItem(QStringLiteral("Continua"), 3);
    m_type->addItem(QStringLiteral("Black mark"), 2);
    connect(m_type, &QComboBox::activated, this, [this](int i) {
        const int t = m_type->itemData(i).toInt();
        salvaPreferenza([t](AuthStorage &storage) { return storage.setNiimbotLabelType(t); });
    });
    col->addWidget(riga(QStringLiteral("Tipo etichetta:"), m_type, this));
    col->addWidget(config::testoTenue(QStringLiteral("niimbotSuggerimento"), QStringLiteral("(se esce bianco, prova \"Continua\")"), this, 11));

    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, 8);
    // Helper for the action buttons: each gets the accent icon and goes into the flow layout, so
    // the row wraps on narrow widths.
    const auto bottone = [&](const QString &name, const QString &text, const QString &iconName) {
        auto *b = new QPushButton(materialIcon(iconName, accentOf(this), 18), text, buttons);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        flow->addWidget(b);
        return b;
    };
    m_cerca = bottone(QStringLiteral("niimbotCerca"), QStringLiteral("Cerca stampante"), QStringLiteral("search"));
    m_cerca->setProperty("filled", true);
    // A small spinner over the search button's icon position, which render shows in place of the
    // icon while the panel is busy.
    m_cercaAttesa = new RotellaAttesa(16, {}, m_cerca);
    m_cercaAttesa->move(10, 8);
    m_cercaAttesa->hide();
    m_test = bottone(QStringLiteral("niimbotTest"), QStringLiteral("Stampa test"), QStringLiteral("print"));
    m_pattern = bottone(QStringLiteral("niimbotPattern"), QStringLiteral("Pattern test"), QStringLiteral("grid_on"));
    m_batteria = bottone(QStringLiteral("niimbotBatteria"), QStringLiteral("Batteria"), QStringLiteral("battery_std"));
    m_log = bottone(QStringLiteral("niimbotLog"), QStringLiteral("Log Niimbot"), QStringLiteral("description"));
    // Each click starts a detached coroutine. The busy checks inside scanAndPick and
    // comandoStampante, not the buttons, keep two printer actions from overlapping.
    connect(m_cerca, &QPushButton::clicked, this, [this] { spawn(scanAndPick()); });
    connect(m_test, &QPushButton::clicked, this, [this] { spawn(testPrint()); });
    connect(m_pattern, &QPushButton::clicked, this, [this] { spawn(testPattern()); });
    connect(m_batteria, &QPushButton::clicked, this, [this] { spawn(leggiBatteria()); });
    connect(m_log, &QPushButton::clicked, this, [this] { spawn(showNiimbotLogDialog(this)); });
    col->addWidget(buttons);
    // Drawn once with no scope yet, so the switch starts disabled and the fields show the built-in
    // defaults until event finds the scope.
    render();
}

bool NiimbotPanel::event(QEvent *event)
{
    // The scope is looked up on reparenting and on show until one is found. After that this block
    // never runs again, so the status connection and the banner are set up only once.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope) {
            // Without a service the panel still keeps the stored preferences, but it has no banner
            // and no status text, and the search button stays disabled.
            m_service = NiimbotService::of(this);
            if (m_service) {
                connect(&m_service->status(), &StateHolder::changed, this, &NiimbotPanel::render);
                m_banner = new NiimbotBluetoothBanner(m_scope->authStorage(), *m_service, QMargins(0, 12, 0, 0), this);
                m_bannerSlot->addWidget(m_banner);
            }
            render();
            // After the first frame; the panel going first ends it with no wait left behind.
            if (m_autoScan)
                QTimer::singleShot(0, this, [this] { spawn(scrollIntoViewAndScan()); });
        }
    }
    return QFrame::event(event);
}

void NiimbotPanel::salvaPreferenza(std::function<QCoro::Task<>(AuthStorage &)> salva)
{
    // Before a scope is known there is no storage to write to, so the change is dropped.
    if (!m_scope)
        return;
    // The coroutine is a captureless lambda that takes everything as parameters, so the panel
    // pointer, the scope and the callback live in the coroutine frame. Captures would live in the
    // lambda object, which is destroyed at the end of this statement while the coroutine may still
    // be suspended. The panel is redrawn after the write only if it still exists.
    spawn([](QPointer<NiimbotPanel> self, QPointer<StateScope> scope, std::function<QCoro::Task<>(AuthStorage &)> salva) -> QCoro::Task<> {
        if (!scope)
            co_return;
        auto task = salva(scope->authStorage());
        co_await std::move(task);
        if (self)
            self->render();
    }(this, m_scope, std::move(salva)));
}

void NiimbotPanel::setBusy(bool busy)
{
    m_busy = busy;
    render();
}

void NiimbotPanel::render()
{
    // Every field is read back from storage, so the panel shows what is stored rather than what
    // was last clicked; with no scope yet, defaults are shown.
    AuthStorage *storage = m_scope ? &m_scope->authStorage() : nullptr;
    const bool enabled = storage && storage->niimbotEnabled();
    const std::optional<QString> name = storage ? storage->niimbotDeviceName() : std::nullopt;
    m_switch->setChecked(enabled);
    m_switch->setEnabled(!m_busy && storage);
    m_hint->setText(enabled ? QStringLiteral("Attiva: le etichette vengono stampate via Bluetooth sulla Niimbot.")
                            : QStringLiteral("Disattiva: si usa la stampante di rete (Wi-Fi/LAN) del locale."));
    const NiimbotStatus status = m_service ? m_service->status().value() : NiimbotStatus{};
    m_stato->setText(QStringLiteral("Stato: ") + status.message);
    m_stato->setVisible(!status.message.isEmpty());
    m_printer->setText(name ? QStringLiteral("Stampante: ") + *name : QStringLiteral("Nessuna stampante selezionata"));
    // The battery badge takes its level only in its constructor, so on each render it is deleted
    // with deleteLater and rebuilt from the latest status, but only while a printer name is
    // stored.
    if (m_battery) {
        m_battery->deleteLater();
        m_battery = nullptr;
    }
    if (name) {
        m_battery = new CaricaNiimbot(status.batteria, status.batteriaLettaIl, this);
        m_batterySlot->addWidget(m_battery);
    }
    // A stored size of 40 by 20 gives "40x20" and selects the second item. A size missing from the
    // list makes findData return -1, which leaves the combo with no selection.
    const QString size = storage ? QStringLiteral("%1x%2").arg(storage->niimbotLabelW()).arg(storage->niimbotLabelH()) : QStringLiteral("50x30");
    m_size->setCurrentIndex(m_size->findData(size));
    m_density->setCurrentIndex(m_density->findData(storage ? storage->niimbotDensity() : 3));
    m_type->setCurrentIndex(m_type->findData(storage ? storage->niimbotLabelType() : 1));
    // Test print, pattern and battery need a selected printer. Search needs only the service, so
    // it is how a first printer gets chosen.
    const bool withPrinter = !m_busy && name.has_value();
    m_cerca->setEnabled(!m_busy && m_service);
    m_cercaAttesa->setVisible(m_busy);
    m_cerca->setIcon(m_busy ? QIcon() : materialIcon(QStringLiteral("search"), accentOf(this), 18));
    m_test->setEnabled(withPrinter);
    m_pattern->setEnabled(withPrinter);
    m_batteria->setEnabled(withPrinter);
}

QCoro::Task<> NiimbotPanel::scrollIntoViewAndScan()
{
    // A hidden panel neither scrolls nor scans, so an automatic scan for a panel not on screen is
    // dropped.
    if (!isVisible())
        co_return;
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            // Scrolls the nearest enclosing scroll area to the panel's top within its content,
            // capped at the scroll bar's maximum: a panel at y 900 in an area that scrolls to 600
            // ends at 600. The animation belongs to the scroll area and deletes itself when it
            // stops, and the scan starts without waiting for it.
            const int target = std::min(scroll->verticalScrollBar()->maximum(), mapTo(scroll->widget(), QPoint(0, 0)).y());
            auto *anim = new QPropertyAnimation(scroll->verticalScrollBar(), "value", scroll);
            anim->setDuration(300);
            anim->setEndValue(target);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
            break;
        }
    }
    co_await scanAndPick();
}

QCoro::Task<> NiimbotPanel::scanAndPick()
{
    // One scan at a time: a busy panel, or one without scope or service, returns at once.
    if (!m_scope || !m_service || m_busy)
        co_return;
    // Guarded copies, because the panel, the scope and the service can each be destroyed while the
    // scan or the dialog is awaited.
    QPointer<NiimbotPanel> self(this);
    QPointer<StateScope> scope(m_scope);
    QPointer<NiimbotService> service(m_service);
    setBusy(true);
    // Escape gives the choice up: nothing is chosen once the scan ends. The panel stays busy until
    // then, as the device takes one scan at a time.
    TastiInAttesa tasti(this);
    // However the scan ends (the service or the session gone meanwhile too), a panel still there
    // is free again.
    const auto libera = qScopeGuard([self] {
        if (self)
            self->setBusy(false);
    });
    std::exception_ptr failure;
    try {
        const QList<NiimbotDevice> found = co_await service->scan();
        // Each guarded object is checked again after the scan, since any of them may have gone
        // while it ran.
        if (!self || !service || !scope || tasti.annullata())
            co_return;
        std::optional<NiimbotDevice> chosen;
        // No device gives an error snack. Exactly one is taken without asking. Two or more open a
        // dialog listing each device by name and id.
        if (found.isEmpty()) {
            showAppSnack(self, QStringLiteral("Nessuna stampante Niimbot trovata. Accendila e avvicinala."), SnackOptions::errore());
        } else if (found.size() == 1) {
            chosen = found.first();
        } else {
            QDialog *dialog = nuovoDialogo(this, QStringLiteral("niimbotStampantiTrovate"), QStringLiteral("Stampanti trovate"));
            auto *layout = new QVBoxLayout(dialog);
            titoloDialogo(dialog, layout, QStringLiteral("Stampanti trovate"));
            // The clicked index is shared by the buttons' lambdas and this coroutine; -1 means the
            // dialog closed without a button, so nothing is chosen.
            auto picked = std::make_shared<int>(-1);
            for (int i = 0; i < found.size(); ++i) {
                auto *entry = new QPushButton(materialIcon(QStringLiteral("bluetooth"), accentOf(this), 20),
                                              found.at(i).name + QStringLiteral("\n") + found.at(i).id, dialog);
                entry->setObjectName(QStringLiteral("niimbotTrovata%1").arg(i));
                entry->setFlat(true);
                entry->setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
                connect(entry, &QPushButton::clicked, dialog, [dialog, picked, i] {
                    *picked = i;
                    dialog->accept();
                });
                layout->addWidget(entry);
            }
            tasti.apre(dialog);
            const int answer = co_await attendiDialogo(dialog);
            if (!self || !service || !scope)
                co_return;
            if (answer == QDialog::Accepted && *picked >= 0)
                chosen = found.at(*picked);
        }
        if (chosen) {
            // The device is selected on the service first, and only then is the NIIMBOT enabled in
            // storage, each step checking that the next object still exists.
            co_await service->selectDevice(*chosen);
            if (!scope)
                co_return;
            co_await scope->authStorage().setNiimbotEnabled(true);
            if (!self)
                co_return;
            QString text = QStringLiteral("Collegata a ") + chosen->name;
            if (m_autoScan)
                text += QStringLiteral(": torna indietro e riprova a stampare");
            showAppSnack(self, text);
        }
    } catch (...) {
        // The exception is kept and shown after the handler, because co_await is not allowed
        // inside a catch block.
        failure = std::current_exception();
    }
    if (failure && self)
        co_await erroreStampante(self, failure);
}

// Runs one printer command with the panel busy; its answer is the snack, a failure the print-error
// dialog.
QCoro::Task<> NiimbotPanel::comandoStampante(std::function<QCoro::Task<QString>(NiimbotService &)> comando)
{
    // Same gate as the scan: nothing runs while busy or without scope and service.
    if (!m_scope || !m_service || m_busy)
        co_return;
    QPointer<NiimbotPanel> self(this);
    QPointer<NiimbotService> service(m_service);
    setBusy(true);
    std::exception_ptr failure;
    try {
        // The command's returned text becomes the snack. An exception skips it and goes to the
        // print-error dialog instead. In both cases busy is cleared afterwards if the panel still
        // exists.
        auto task = comando(*service);
        const QString esito = co_await std::move(task);
        if (self)
            showAppSnack(self, esito);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await erroreStampante(self, failure);
    if (self)
        setBusy(false);
}

QCoro::Task<> NiimbotPanel::testPrint()
{
    // Without a scope no label can be built. comandoStampante checks the scope first, so the empty
    // command is never called.
    if (!m_scope)
        return comandoStampante({});
    NiimbotLabelContent label;
    label.title = QStringLiteral("TEST Niimbot");
    label.lines = {QStringLiteral("Ulmavia — HACCP"), QStringLiteral("Stampa di prova")};
    // The QR code on the test label carries the default server base from storage.
    label.qrData = m_scope->authStorage().defaultServerBase();
    // The label is captured by value. The std::function holding this lambda stays in
    // comandoStampante's frame for the whole await, so the capture outlives the print.
    return comandoStampante([label](NiimbotService &service) -> QCoro::Task<QString> {
        co_await service.printLabel(label, 1);
        co_return QStringLiteral("Etichetta test inviata");
    });
}

QCoro::Task<> NiimbotPanel::testPattern()
{
    return comandoStampante([](NiimbotService &service) -> QCoro::Task<QString> {
        co_await service.printTestPattern();
        co_return QStringLiteral("Pattern test inviato");
    });
}

QCoro::Task<> NiimbotPanel::leggiBatteria()
{
    return comandoStampante([](NiimbotService &service) -> QCoro::Task<QString> {
        const std::optional<NiimbotBatteryLevel> level = co_await service.leggiBatteria();
        // A printer that reports no level gives a message saying so rather than an error.
        co_return level ? QStringLiteral("Batteria: ") + level->toString() + QStringLiteral(" tacche")
                        : QStringLiteral("Questa stampante non comunica il livello di batteria");
    });
}

} // namespace haccp
