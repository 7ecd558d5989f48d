/*
 * Sets up the venue's network receipt or label printer and the print agent running inside the app,
 * and hosts the Niimbot panel. On the first ParentChange or Show that finds a StateScope above it,
 * the tab connects to auth and printer-service changes and loads the configuration from the
 * backend. render derives every visibility, check and enabled state from m_loading, m_readError,
 * m_configRead, the language and the agent's state. Each action runs its *Now coroutine inside an
 * Occupato on its own button and then redraws. QPointer guards are checked after each await,
 * because the tab can be destroyed meanwhile.
 */
#include "features/config/printer_tab.h"

#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "features/config/niimbot_panel.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/platform/file_saver_io.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/printer/printer_service.h"
#include "models/venue_device.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/flow_layout.h"
#include "widgets/fuoco.h"
#include "widgets/occupato.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace haccp {

namespace {

struct Preset {
    int w;
    int h;
};
// The order must match m_presets: render pairs chip i with kPresets[i].
constexpr Preset kPresets[] = {{40, 30}, {50, 30}, {40, 80}, {58, 30}, {80, 50}, {100, 50}};

QString presetText(const Preset &p)
{
    return QStringLiteral("%1×%2").arg(p.w).arg(p.h);
}

// Unreadable text gives the fallback, so "abc" gives the fallback. Any whole number, such as "-5",
// is returned as is.
qint64 intOr(const QLineEdit *field, qint64 fallback)
{
    bool ok = false;
    const qint64 v = field->text().trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

QLineEdit *campo(const QString &name, const QString &text, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

// The buddy link lets the label's mnemonic and accessibility point at the field.
QWidget *etichettato(const QString &label, QWidget *field, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto *t = new QLabel(label, w);
    t->setStyleSheet(QStringLiteral("font-size: 12px;"));
    l->addWidget(t);
    l->addWidget(field);
    t->setBuddy(field);
    return w;
}

// A failed request's snack.
void snackErrore(QWidget *context, std::exception_ptr failure)
{
    showAppSnack(context, QStringLiteral("Errore: ") + ApiClient::errMessage(failure), SnackOptions::errore());
}

// Keeps a dialog open until one of its buttons answers: Escape and the window's close do nothing.
class SoloBottoni : public QObject {
public:
    // Parented to the dialog, the filter is deleted together with it.
    explicit SoloBottoni(QDialog *dialog) : QObject(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // Both events are caught, so Escape neither fires a shortcut nor reaches the dialog's own
        // key handling, which would reject it.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
        }
        return false;
    }
};

// The second line of the test label names the client application.
const QString kTestText = QStringLiteral("Stampa di test\nHACCP per PC\n\nSe vedi questa etichetta,\nla stampante funziona!");

} // namespace

bool isDottedQuad(const QString &text)
{
    static const QRegularExpression quad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = quad.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

PrinterTab::PrinterTab(bool autoScan, QWidget *parent) : QWidget(parent), m_autoScan(autoScan)
{
    setObjectName(QStringLiteral("PrinterTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The spinner and the scroll area swap visibility on m_loading in render.
    m_attesa = new RotellaAttesa(28, {}, this);
    m_attesa->setObjectName(QStringLiteral("stampanteAttesa"));
    outer->addWidget(m_attesa, 1, Qt::AlignCenter);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("stampanteScorri"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = scroll;
    outer->addWidget(scroll, 1);
    auto *content = new QWidget;
    content->setMaximumWidth(kMaxWidth);
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(16, 12, 16, 24);
    page->setSpacing(12);
    scroll->setWidget(content);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Read-error card.
    m_errorCard = new QFrame(content);
    m_errorCard->setObjectName(QStringLiteral("stampanteErroreLettura"));
    {
        // The icon colour is read once, here at construction.
        const QColor danger = dangerOf(this);
        setThemeStyleSheet(m_errorCard, [](const ThemeColors &c) {
            return QStringLiteral("#stampanteErroreLettura { background: %1; border-radius: 10px; }").arg(rgbaCss(c.danger, 0.10));
        });
        auto *row = new QHBoxLayout(m_errorCard);
        row->setContentsMargins(12, 10, 12, 10);
        auto *icon = new QLabel(m_errorCard);
        setIconPixmap(icon, QStringLiteral("error_outline"), danger, 22);
        row->addWidget(icon, 0, Qt::AlignTop);
        m_errorText = new QLabel(m_errorCard);
        m_errorText->setObjectName(QStringLiteral("stampanteErroreTesto"));
        m_errorText->setWordWrap(true);
        // Plain text format means a backend error message is never read as markup.
        m_errorText->setTextFormat(Qt::PlainText);
        m_errorText->setStyleSheet(QStringLiteral("font-size: 13px; color: palette(link-visited);"));
        row->addWidget(m_errorText, 1);
        auto *riprova = new QPushButton(QStringLiteral("Riprova"), m_errorCard);
        riprova->setObjectName(QStringLiteral("stampanteRiprova"));
        riprova->setFlat(true);
        riprova->setCursor(Qt::PointingHandCursor);
        // Retry runs the same load as the first one, which clears the error before reading.
        connect(riprova, &QPushButton::clicked, this, [this] { spawn(load()); });
        row->addWidget(riprova, 0, Qt::AlignVCenter);
    }
    page->addWidget(m_errorCard);

    // The network printer card.
    m_card = new QFrame(content);
    m_card->setObjectName(QStringLiteral("stampanteScheda"));
    m_card->setProperty("card", true);
    page->addWidget(m_card);

    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(m_card);
    setIconPixmap(icon, QStringLiteral("print"), accentOf(this), 22);
    head->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Stampante etichette (Wi-Fi/LAN)"), m_card);
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 8);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    head->addWidget(title, 1);
    m_badge = new QLabel(m_card);
    m_badge->setObjectName(QStringLiteral("stampanteBadge"));
    head->addWidget(m_badge);
    col->addLayout(head);
    m_agentMessage = config::testoTenue(QStringLiteral("stampanteMessaggio"), {}, m_card);
    col->addWidget(m_agentMessage);

    m_host = campo(QStringLiteral("stampanteHost"), {}, m_card);
    m_host->setPlaceholderText(QStringLiteral("192.168.1.100"));
    m_host->addAction(materialIcon(QStringLiteral("lan"), mutedOf(this), 18), QLineEdit::LeadingPosition);
    col->addWidget(etichettato(QStringLiteral("IP stampante"), m_host, m_card));

    auto *portRow = new QHBoxLayout;
    m_port = campo(QStringLiteral("stampantePorta"), QStringLiteral("9100"), m_card);
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    portRow->addWidget(etichettato(QStringLiteral("Porta"), m_port, m_card), 1);
    m_languageBox = new QComboBox(m_card);
    rotellaSoloConFuoco(m_languageBox);
    m_languageBox->setObjectName(QStringLiteral("stampanteLinguaggio"));
    m_languageBox->addItem(QStringLiteral("ESC/POS scontriniera"), QStringLiteral("escpos"));
    m_languageBox->addItem(QStringLiteral("TSPL etichette"), QStringLiteral("tspl"));
    connect(m_languageBox, &QComboBox::activated, this, [this](int i) {
        const QString v = m_languageBox->itemData(i).toString();
        // Missing item data falls back to escpos. render then switches between the paper row and
        // the label block.
        m_language = v.isEmpty() ? QStringLiteral("escpos") : v;
        render();
    });
    portRow->addWidget(etichettato(QStringLiteral("Linguaggio"), m_languageBox, m_card), 2);
    col->addLayout(portRow);

    m_paperBox = new QComboBox(m_card);

    rotellaSoloConFuoco(m_paperBox);
    m_paperBox->setObjectName(QStringLiteral("stampanteCarta"));
    m_paperBox->addItem(QStringLiteral("80 mm"), 80);
    m_paperBox->addItem(QStringLiteral("58 mm"), 58);
    connect(m_paperBox, &QComboBox::activated, this, [this](int i) {
        const int v = m_paperBox->itemData(i).toInt();
        // A width that is not positive falls back to 80 mm.
        m_paperWidth = v > 0 ? v : 80;
        render();
    });
    m_paperRow = etichettato(QStringLiteral("Larghezza carta"), m_paperBox, m_card);
    col->addWidget(m_paperRow);

    m_labelBlock = new QWidget(m_card);
    m_labelBlock->setObjectName(QStringLiteral("stampanteFormato"));
    {
        auto *lb = new QVBoxLayout(m_labelBlock);
        lb->setContentsMargins(0, 0, 0, 0);
        auto *h = new QLabel(QStringLiteral("Formato etichetta"), m_labelBlock);
        h->setStyleSheet(QStringLiteral("font-weight: 600;"));
        lb->addWidget(h);
        auto *chips = new QWidget(m_labelBlock);
        auto *flow = new FlowLayout(chips, 8);
        for (const Preset &p : kPresets) {
            auto *chip = new QPushButton(presetText(p), chips);
            chip->setObjectName(QStringLiteral("stampantePreset%1x%2").arg(p.w).arg(p.h));
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            // Each chip fills both size fields. render then checks the chip that matches them.
            connect(chip, &QPushButton::clicked, this, [this, p] {
                m_labelW->setText(QString::number(p.w));
                m_labelH->setText(QString::number(p.h));
                render();
            });
            flow->addWidget(chip);
            m_presets.append(chip);
        }
        setThemeStyleSheet(chips, [](const ThemeColors &tc) {
            return QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 5px 10px; background: transparent; }"
                                  "QPushButton:checked { background: %2; border-color: %3; font-weight: 600; }"
                                  "QPushButton[focusTastiera=\"true\"] { border: 2px solid %3; }")
                .arg(tc.border.name(), rgbaCss(tc.accent, 0.16), tc.accent.name());
        });
        lb->addWidget(chips);
        auto *sizes = new QHBoxLayout;
        m_labelW = campo(QStringLiteral("stampanteLarghezza"), QStringLiteral("40"), m_labelBlock);
        m_labelH = campo(QStringLiteral("stampanteAltezza"), QStringLiteral("30"), m_labelBlock);
        m_gap = campo(QStringLiteral("stampanteGap"), QStringLiteral("2"), m_labelBlock);
        // Only width and height redraw on edit, because only they decide which preset chip is
        // checked. The gap does not.
        for (QLineEdit *e : {m_labelW, m_labelH}) {
            e->setInputMethodHints(Qt::ImhDigitsOnly);
            connect(e, &QLineEdit::textEdited, this, [this] { render(); });
        }
        m_gap->setInputMethodHints(Qt::ImhDigitsOnly);
        sizes->addWidget(etichettato(QStringLiteral("Larghezza (mm)"), m_labelW, m_labelBlock));
        sizes->addWidget(etichettato(QStringLiteral("Altezza (mm)"), m_labelH, m_labelBlock));
        sizes->addWidget(etichettato(QStringLiteral("Gap (mm)"), m_gap, m_labelBlock));
        lb->addLayout(sizes);
        lb->addWidget(config::testoTenue(QStringLiteral("stampanteContinuo"), QStringLiteral("0 = continuo"), m_labelBlock, 11));
    }
    col->addWidget(m_labelBlock);

    auto *buttons = new QWidget(m_card);
    auto *flow = new FlowLayout(buttons, 8);
    const auto bottone = [&](const QString &name, const QString &text, const QString &iconName) {
        auto *b = new QPushButton(materialIcon(iconName, accentOf(this), 18), text, buttons);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        flow->addWidget(b);
        return b;
    };
    m_salva = bottone(QStringLiteral("stampanteSalva"), QStringLiteral("Salva"), QStringLiteral("save"));
    m_salva->setProperty("filled", true);
    m_agentButton = bottone(QStringLiteral("stampanteAgent"), QStringLiteral("Attiva agent"), QStringLiteral("power_settings_new"));
    m_test = bottone(QStringLiteral("stampanteTest"), QStringLiteral("Stampa test"), QStringLiteral("print"));
    m_calibra = bottone(QStringLiteral("stampanteCalibra"), QStringLiteral("Calibra carta"), QStringLiteral("straighten"));
    m_cambiaIp = bottone(QStringLiteral("stampanteCambiaIp"), QStringLiteral("Cambia IP stampante"), QStringLiteral("settings_ethernet"));
    m_log = bottone(QStringLiteral("stampanteLog"), QStringLiteral("Apri log stampa"), QStringLiteral("description"));
    connect(m_salva, &QPushButton::clicked, this, [this] { spawn(save()); });
    connect(m_agentButton, &QPushButton::clicked, this, [this] { spawn(toggleAgent()); });
    connect(m_test, &QPushButton::clicked, this, [this] { spawn(testPrint()); });
    connect(m_calibra, &QPushButton::clicked, this, [this] { spawn(calibratePrinter()); });
    connect(m_cambiaIp, &QPushButton::clicked, this, [this] { spawn(changePrinterIp()); });
    connect(m_log, &QPushButton::clicked, this, [this] { spawn(openLog()); });
    col->addWidget(buttons);
    col->addWidget(config::testoTenue(QStringLiteral("stampanteNotaAgent"),
                         QStringLiteral("L'agent gira dentro questa stessa app: il dispositivo deve essere sulla stessa rete della stampante. "
                                        "Tieni l'app aperta perché riceva i job."),
                         m_card));

    // Made after the card's controls: Tab goes in the order of making, which is the one drawn.
    m_niimbot = new NiimbotPanel(autoScan, content);
    page->addWidget(m_niimbot);
    page->addStretch(1);
    // The first render runs before any scope exists, so manager rights and the agent read as
    // absent.
    render();
}

bool PrinterTab::event(QEvent *event)
{
    // A scope is found only once a parent chain exists. A null m_scope makes this a one-time
    // hookup, retried on each later ParentChange or Show until it succeeds.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope) {
            connect(&m_scope->authController(), &StateHolder::changed, this, &PrinterTab::render);
            // The provider may be absent. watchAgent and agent() then treat the agent as missing.
            m_provider = PrinterServiceProvider::of(this);
            if (m_provider)
                connect(m_provider, &StateHolder::changed, this, &PrinterTab::watchAgent);
            watchAgent();
            spawn(load());
        }
    }
    return QWidget::event(event);
}

void PrinterTab::watchAgent()
{
    // The previous service's connection is dropped first, so a service the provider replaced no
    // longer drives render.
    disconnect(m_agentConnection);
    if (PrinterService *s = agent())
        m_agentConnection = connect(s, &StateHolder::changed, this, &PrinterTab::render);
    render();
}

PrinterService *PrinterTab::agent() const
{
    return m_provider ? &m_provider->service() : nullptr;
}

void PrinterTab::render()
{
    // manager is true only with a scope, a signed-in user and canManage.
    const bool manager = m_scope && m_scope->authController().state().user && m_scope->authController().state().user->canManage();
    m_attesa->setVisible(m_loading);
    m_body->setVisible(!m_loading);
    // A non-manager whose read failed sees only the error card. A manager still sees the form,
    // with Salva off.
    const bool full = manager || !m_readError;
    m_errorCard->setVisible(m_readError.has_value());
    if (m_readError)
        m_errorText->setText(QStringLiteral("Configurazione della stampante non letta: ") + *m_readError
                             + QStringLiteral("\nFinché non si legge, «Salva» e «Attiva agent» restano spenti."));
    m_card->setVisible(full);
    m_niimbot->setVisible(full);

    // With no agent the badge reads Idle.
    const PrinterAgentState state = agent() ? agent()->status().state : PrinterAgentState::Idle;
    QString badge;
    // A pointer to a ThemeColors member is used, so the style lambda picks the colour from
    // whichever palette it is given, not from a colour fixed now.
    QColor ThemeColors::*colour = &ThemeColors::muted;
    switch (state) {
    case PrinterAgentState::Idle:
        badge = QStringLiteral("Non attiva");
        colour = &ThemeColors::muted;
        break;
    case PrinterAgentState::Connecting:
        badge = QStringLiteral("Connessione…");
        colour = &ThemeColors::warning;
        break;
    case PrinterAgentState::Connected:
        badge = QStringLiteral("Connessa");
        colour = &ThemeColors::success;
        break;
    case PrinterAgentState::Error:
        badge = QStringLiteral("Errore");
        colour = &ThemeColors::danger;
        break;
    }
    m_badge->setText(badge);
    setThemeStyleSheet(m_badge, [colour](const ThemeColors &c) {
        return QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; font-size: 12px; font-weight: 600; }")
            .arg((c.*colour).name(), rgbaCss(c.*colour, 0.15));
    });
    const QString message = agent() ? agent()->status().message : QString();
    m_agentMessage->setText(message);
    m_agentMessage->setVisible(!message.isEmpty());

    const int li = m_languageBox->findData(m_language);
    // A language the combo does not list gives index -1, which leaves the combo blank.
    m_languageBox->setCurrentIndex(li);
    const bool escpos = m_language == QLatin1String("escpos");
    m_paperRow->setVisible(escpos);
    m_labelBlock->setVisible(!escpos);
    m_paperBox->setCurrentIndex(m_paperBox->findData(m_paperWidth));
    for (int i = 0; i < m_presets.size(); ++i) {
        const Preset &p = kPresets[i];
        // The match is on exact text. "40" and "30" check 40×30, while " 40" checks no chip.
        m_presets.at(i)->setChecked(m_labelW->text() == QString::number(p.w) && m_labelH->text() == QString::number(p.h));
    }

    const bool connected = state == PrinterAgentState::Connected;
    // A write under way keeps its button off whatever the agent does meanwhile.
    m_salva->setEnabled(m_configRead && !occupato(m_salva));
    // A running or connecting agent can always be stopped, even when the config was never read.
    m_agentButton->setEnabled((m_configRead || connected || state == PrinterAgentState::Connecting) && !occupato(m_agentButton));
    m_agentButton->setText(connected ? QStringLiteral("Disattiva agent") : QStringLiteral("Attiva agent"));
    m_agentButton->setIcon(materialIcon(connected ? QStringLiteral("stop_circle") : QStringLiteral("power_settings_new"), accentOf(this), 18));
    // Test, calibration and IP change all need a connected agent.
    m_test->setEnabled(connected && !occupato(m_test));
    m_calibra->setEnabled(connected && !occupato(m_calibra));
    m_cambiaIp->setEnabled(connected && !occupato(m_cambiaIp));
}

QCoro::Task<> PrinterTab::load()
{
    if (!m_scope)
        co_return;
    QPointer<PrinterTab> self(this);
    // m_readError is cleared and the spinner shown before the request, so a retry starts from a
    // clean state.
    m_loading = true;
    m_readError.reset();
    render();
    const auto api = m_scope->haccpApi();
    try {
        const PrinterConfig config = co_await api->getPrinterConfig();
        if (!self)
            co_return;
        m_host->setText(config.printerHost);
        m_port->setText(QString::number(config.printerPort));
        m_paperWidth = int(config.widthMm);
        m_language = config.language;
        m_labelW->setText(QString::number(config.labelWidthMm));
        m_labelH->setText(QString::number(config.labelHeightMm));
        m_gap->setText(QString::number(config.labelGapMm));
        // m_configRead is set only here. A later failed read keeps it true if an earlier read
        // succeeded.
        m_configRead = true;
    } catch (...) {
        if (!self)
            co_return;
        // The failure's message goes to the error card through render.
        m_readError = ApiClient::errMessage(std::current_exception());
    }
    m_loading = false;
    render();
}

std::optional<std::pair<QLineEdit *, QString>> PrinterTab::valoreRifiutato() const
{
    const QString host = m_host->text().trimmed();
    // An empty host passes; only a typed address must be a dotted quad.
    if (!host.isEmpty() && !isDottedQuad(host))
        return std::pair{m_host, QStringLiteral("IP stampante non valido: scrivilo come 192.168.1.100")};
    // Only what reads as a whole number is checked: anything else goes as its default.
    const auto letto = [](const QLineEdit *field) -> std::optional<qint64> {
        bool ok = false;
        const qint64 v = field->text().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    };
    // Example: "70000" is refused, while "abc" passes and is saved as 9100 by intOr.
    if (const auto port = letto(m_port); port && (*port < 1 || *port > 65535))
        return std::pair{m_port, QStringLiteral("Porta non valida: da 1 a 65535")};
    // The label's size is only on screen, and only checked, for a label language.
    if (m_language != QLatin1String("escpos")) {
        if (const auto w = letto(m_labelW); w && *w < 1)
            return std::pair{m_labelW, QStringLiteral("Larghezza etichetta non valida: dev'essere più di 0 mm")};
        if (const auto h = letto(m_labelH); h && *h < 1)
            return std::pair{m_labelH, QStringLiteral("Altezza etichetta non valida: dev'essere più di 0 mm")};
        if (const auto g = letto(m_gap); g && *g < 0)
            return std::pair{m_gap, QStringLiteral("Gap non valido: 0 mm o più")};
    }
    return std::nullopt;
}

QCoro::Task<> PrinterTab::save()
{
    // The config must have been read first, so the form's defaults are never sent in place of an
    // unread configuration.
    if (!m_scope || !m_configRead || occupato(m_salva))
        co_return;
    QPointer<PrinterTab> self(this);
    {
        Occupato busy(m_salva, QStringLiteral("Salvataggio…"));
        // render runs after the block, so it sees the button no longer busy.
        co_await saveNow();
    }
    if (self)
        render();
}

QCoro::Task<> PrinterTab::saveNow()
{
    QPointer<PrinterTab> self(this);
    // The first refused field is reported and focused, and nothing is sent.
    if (const auto rifiutato = valoreRifiutato()) {
        showAppSnack(this, QStringLiteral("Errore: ") + rifiutato->second, SnackOptions::errore());
        rifiutato->first->setFocus();
        co_return;
    }
    PrinterConfig config;
    config.printerHost = m_host->text().trimmed();
    // Text that is not a number is sent as 9100, 40, 30 or 2.
    config.printerPort = intOr(m_port, 9100);
    config.widthMm = m_paperWidth;
    config.language = m_language;
    config.labelWidthMm = intOr(m_labelW, 40);
    config.labelHeightMm = intOr(m_labelH, 30);
    config.labelGapMm = intOr(m_gap, 2);
    const auto api = m_scope->haccpApi();
    try {
        const PrinterConfig stored = co_await api->putPrinterConfig(config);
        Q_UNUSED(stored);
        if (!self)
            co_return;
        if (PrinterService *s = agent())
            spawn(s->reloadConfig());
        showAppSnack(self, QStringLiteral("Configurazione stampante salvata"));
    } catch (...) {
        if (!self)
            co_return;
        snackErrore(self, std::current_exception());
    }
}

QCoro::Task<> PrinterTab::toggleAgent()
{
    if (occupato(m_agentButton))
        co_return;
    QPointer<PrinterTab> self(this);
    {
        Occupato busy(m_agentButton);
        co_await toggleAgentNow();
    }
    if (self)
        render();
}

QCoro::Task<> PrinterTab::toggleAgentNow()
{
    QPointer<PrinterTab> self(this);
    QPointer<PrinterServiceProvider> provider(m_provider);
    if (!agent())
        co_return;
    const PrinterAgentState state = agent()->status().state;
    // Connecting counts as running, so the button can also cancel an attempt that has not
    // finished.
    if (state == PrinterAgentState::Connected || state == PrinterAgentState::Connecting) {
        co_await agent()->stop();
        co_return;
    }
    if (!m_configRead)
        co_return;
    // This goes through save, with its own busy state on Salva, so the agent starts from what is
    // on screen.
    co_await save();
    // The provider can go away during the save, so it is checked before starting.
    if (!self || !provider)
        co_return;
    co_await provider->service().start();
}

// Sends one request to the printer through the backend: its success is the snack `esito`.
QCoro::Task<> PrinterTab::comandoStampante(QPushButton *button, std::function<QCoro::Task<QJsonObject>(HaccpApi &)> comando, QString esito)
{
    if (!m_scope || occupato(button))
        co_return;
    QPointer<PrinterTab> self(this);
    const auto api = m_scope->haccpApi();
    {
        Occupato busy(button);
        try {
            // The task is made inside try, so a throw from comando itself also ends in the error
            // snack.
            auto task = comando(*api);
            const QJsonObject reply = co_await std::move(task);
            Q_UNUSED(reply);
            if (self)
                showAppSnack(self, esito);
        } catch (...) {
            if (self)
                snackErrore(self, std::current_exception());
        }
    }
    if (self)
        render();
}

QCoro::Task<> PrinterTab::testPrint()
{
    return comandoStampante(
        m_test,
        [](HaccpApi &api) {
            const QJsonObject body{{QStringLiteral("title"), QStringLiteral("TEST HACCP")}, {QStringLiteral("body"), kTestText}};
            // The body is built inside the lambda, so it is created afresh for each request.
            return api.printLabelCustom(body);
        },
        QStringLiteral("Etichetta test inviata"));
}

QCoro::Task<> PrinterTab::calibratePrinter()
{
    // The success text tells the user the printer will feed one label.
    return comandoStampante(m_calibra, [](HaccpApi &api) { return api.calibratePrinter(); },
                            QStringLiteral("Calibrazione inviata. La stampante avanzerà di 1 etichetta."));
}

QCoro::Task<> PrinterTab::changePrinterIp()
{
    if (!m_scope || occupato(m_cambiaIp))
        co_return;
    QPointer<PrinterTab> self(this);
    {
        Occupato busy(m_cambiaIp);
        co_await changePrinterIpNow();
    }
    if (self)
        render();
}

QCoro::Task<> PrinterTab::changePrinterIpNow()
{
    if (!m_scope)
        co_return;
    QPointer<PrinterTab> self(this);
    // The dialog starts with the current host, so a small change is easy to make.
    QDialog *dialog = nuovoDialogo(this, QStringLiteral("stampanteDialogoIp"), QStringLiteral("Cambia IP stampante"));
    auto *layout = new QVBoxLayout(dialog);
    titoloDialogo(dialog, layout, QStringLiteral("Cambia IP stampante"));
    auto *warning = new QLabel(QStringLiteral("ATTENZIONE: se sbagli IP perdi la stampante e devi resettarla col tasto FEED fisico."), dialog);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(link-visited);"));
    layout->addWidget(warning);
    auto *field = campo(QStringLiteral("stampanteNuovoIp"), m_host->text(), dialog);
    field->setPlaceholderText(QStringLiteral("192.168.1.150"));
    layout->addWidget(etichettato(QStringLiteral("Nuovo IP"), field, dialog));
    auto *invalid = new QLabel(QStringLiteral("IP non valido: es. 192.168.1.150"), dialog);
    invalid->setObjectName(QStringLiteral("stampanteIpNonValido"));
    invalid->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(link-visited);"));
    invalid->hide();
    layout->addWidget(invalid);
    const BottoniDialogo b = bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("stampanteIpAnnulla"), QStringLiteral("Conferma"),
                                            QStringLiteral("stampanteIpConferma"));
    // A wrong address loses the printer until it is reset by hand: only a dotted quad leaves, and
    // never by an Enter out of habit.
    disconnect(b.ok, nullptr, dialog, nullptr);
    b.ok->setAutoDefault(false);
    b.annulla->setDefault(true);
    b.ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 14px; }")
                            .arg(themeColors(false).danger.name()));
    // Held in a shared_ptr, the address outlives both the lambda and the dialog, and the coroutine
    // reads it after the await.
    auto entered = std::make_shared<QString>();
    connect(b.ok, &QPushButton::clicked, dialog, [dialog, field, invalid, entered] {
        const QString text = field->text().trimmed();
        if (!isDottedQuad(text)) {
            invalid->show();
            return;
        }
        *entered = text;
        dialog->accept();
    });
    // Any edit hides the invalid-address message again.
    connect(field, &QLineEdit::textEdited, invalid, &QWidget::hide);
    chiediSeCampiCambiati(dialog);
    const int answer = co_await attendiDialogo(dialog);
    // An empty address means the dialog was not closed by a valid Conferma.
    if (!self || answer != QDialog::Accepted || entered->isEmpty())
        co_return;
    const QString ip = *entered;
    QPointer<PrinterServiceProvider> provider(m_provider);
    const auto api = m_scope->haccpApi();
    try {
        const QJsonObject reply = co_await api->setPrinterNetwork(ip);
        Q_UNUSED(reply);
        // The agent reloads its config before the restart prompt, so it already targets the new
        // address.
        if (provider)
            co_await provider->service().reloadConfig();
    } catch (...) {
        if (self)
            snackErrore(self, std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // Only the field shows the new address. This path does not call putPrinterConfig.
    m_host->setText(ip);
    // Calibration waits for the user to confirm the physical restart; Annulla skips it.
    const bool restarted = co_await confirmPrinterRestart();
    if (!self || !restarted)
        co_return;
    try {
        const QJsonObject reply = co_await api->calibratePrinter();
        Q_UNUSED(reply);
        if (!self)
            co_return;
        showAppSnack(self, QStringLiteral("Stampante pronta al nuovo IP. Calibrazione completata."));
    } catch (...) {
        if (!self)
            co_return;
        showAppSnack(self,
                     QStringLiteral("Stampante al nuovo IP, ma calibrazione fallita: ") + ApiClient::errMessage(std::current_exception())
                         + QStringLiteral(". Premi \"Calibra carta\" tra qualche secondo."),
                     SnackOptions::errore());
    }
}

QCoro::Task<bool> PrinterTab::confirmPrinterRestart()
{
    QDialog *dialog = nuovoDialogo(this, QStringLiteral("stampanteRiavvia"), QStringLiteral("Riavvia la stampante"));
    // Both the title-bar close button and SoloBottoni block every way out except the two buttons.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    // The printer is already on its new address: only the buttons answer.
    new SoloBottoni(dialog);
    auto *layout = new QVBoxLayout(dialog);
    titoloDialogo(dialog, layout, QStringLiteral("Riavvia la stampante"));
    auto *text = new QLabel(QStringLiteral("Il nuovo IP viene applicato solo dopo un riavvio fisico della stampante."), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    for (const char *step : {"1. Spegni la stampante", "2. Aspetta 5 secondi", "3. Riaccendila e aspetta che il LED sia fisso"}) {
        auto *l = new QLabel(QString::fromUtf8(step), dialog);
        l->setStyleSheet(QStringLiteral("font-weight: 700;"));
        layout->addWidget(l);
    }
    auto *note = new QLabel(QStringLiteral("Quando hai finito, premi \"Riaccesa\" e calibreremo la carta in automatico."), dialog);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 12px; color: grey;"));
    layout->addWidget(note);
    const BottoniDialogo b = bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("stampanteRiavviaAnnulla"),
                                            QStringLiteral("Riaccesa"), QStringLiteral("stampanteRiaccesa"));
    b.ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 14px; }")
                            .arg(themeColors(false).accent.name()));
    auto riaccesa = std::make_shared<bool>(false);
    // The flag is set only by Riaccesa, so an accept that comes from anywhere else does not count
    // as a restart.
    connect(b.ok, &QPushButton::clicked, dialog, [riaccesa] { *riaccesa = true; });
    const int answer = co_await attendiDialogo(dialog);
    co_return answer == QDialog::Accepted && *riaccesa;
}

QCoro::Task<> PrinterTab::openLog()
{
    if (!m_scope)
        co_return;
    QPointer<PrinterTab> self(this);
    Platform &platform = m_scope->platform();
    const QString path = platform.appSupportDir + QStringLiteral("/agent.log");
    QString failure;
    // If the log is missing, it is created with a placeholder line, so there is always a file to
    // open.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) || file.write("(log vuoto)\n") < 0)
            failure = file.errorString();
    }
    if (failure.isEmpty()) {
        // openLocalPath returns an error text only when opening fails.
        const std::optional<QString> notOpened = co_await openLocalPath(platform, path);
        if (notOpened)
            failure = *notOpened;
    }
    // Every failure, whether creating the file or opening it, ends in the same snack.
    if (self && !failure.isEmpty())
        showAppSnack(self, QStringLiteral("Il log non si apre: ") + failure, SnackOptions::errore());
}

} // namespace haccp
