/*
 * Lets the user link Telegram notifications to a private chat or a group, test them, unlink them
 * or type a chat id by hand. carica fetches the TelegramConfig into m_config, and render derives
 * one of three views from it: no bot, to link, or linked. collega fetches fresh links, opens one
 * through the platform's URL opener and starts a timer from the scope's clock. Each tick reloads
 * silently until a new chat id appears or kTickMassimi ticks pass. Test, unlink and manual save
 * call the api, then reload silently. The loading, error, busy and waiting state all flows through
 * render.
 */
#include "features/config/panels/telegram_panel.h"

#include "core/api/api_client.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/admin/admin_parts.h"
#include "features/config/config_parts.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"
#include "widgets/occupato.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace haccp {

namespace {

// The icon is painted once, in parent's accent colour at creation time.
QPushButton *bottone(const QString &name, const QString &text, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setIcon(materialIcon(icon, accentOf(parent), 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

bool TelegramPanel::linkAmmesso(const QUrl &url)
{
    // Only a valid URL with scheme https or tg passes, compared in lower case, so "HTTPS" passes
    // while an http URL, or one without a scheme, fails.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("tg"));
}

TelegramPanel::TelegramPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TelegramPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = admin::scrollLista(QStringLiteral("telegramScorri"), this);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(16, 12, 16, 24);
    m_spinner = new RotellaAttesa(28, {}, content);
    m_spinner->setObjectName(QStringLiteral("telegramAttesa"));
    page->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_card = new QFrame(content);
    m_card->setObjectName(QStringLiteral("telegramScheda"));
    m_card->setProperty("card", true);
    m_card->setMaximumWidth(720);
    page->addWidget(m_card);
    page->addStretch(1);
    scroll->setWidget(content);
    // Colours read once here. The check icon, the filled button's icon and the unlink icon keep
    // them, while the linked box's tint is set through setThemeStyleSheet.
    const ThemeColors &c = themeColors(isDarkContext(this));

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    auto *heading = new QHBoxLayout;
    auto *icon = new QLabel(m_card);
    setIconPixmap(icon, QStringLiteral("send"), accentOf(this), 22);
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Notifiche Telegram"), m_card);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addWidget(config::nota(QStringLiteral("telegramNota"),
                                   QStringLiteral("Allarmi delle temperature, scadenze e non conformità, sul telefono."), m_card));

    m_noBot = config::nota(QStringLiteral("telegramNoBot"),
                           QStringLiteral("Le notifiche Telegram non sono ancora attive su questo server."), m_card);
    column->addWidget(m_noBot);

    // The view to link.
    m_daCollegare = new QWidget(m_card);
    m_daCollegare->setObjectName(QStringLiteral("telegramDaCollegare"));
    auto *link = new QVBoxLayout(m_daCollegare);
    link->setContentsMargins(0, 0, 0, 0);
    auto *dove = new QLabel(QStringLiteral("Dove vuoi riceverle?"), m_daCollegare);
    dove->setStyleSheet(QStringLiteral("font-weight: 700;"));
    link->addWidget(dove);
    auto *buttons = new QHBoxLayout;
    QPushButton *tu = bottone(QStringLiteral("telegramRiceviliTu"), QStringLiteral("Ricevili tu"), QStringLiteral("person"), m_daCollegare);
    tu->setProperty("variant", QStringLiteral("filled"));
    // The filled button gets its icon again, in onAccent, to contrast with its filled background.
    tu->setIcon(materialIcon(QStringLiteral("person"), themeColors(isDarkContext(this)).onAccent, 18));
    tu->setDefault(true);
    connect(tu, &QPushButton::clicked, this, [this] { spawn(collega(false)); });
    QPushButton *gruppo =
        bottone(QStringLiteral("telegramRiceviliGruppo"), QStringLiteral("Ricevili in un gruppo"), QStringLiteral("group"), m_daCollegare);
    gruppo->setProperty("variant", QStringLiteral("outlined"));
    connect(gruppo, &QPushButton::clicked, this, [this] { spawn(collega(true)); });
    buttons->addWidget(tu);
    buttons->addWidget(gruppo);
    buttons->addStretch(1);
    link->addLayout(buttons);
    m_hint = config::nota(QStringLiteral("telegramSuggerimento"), {}, m_daCollegare);
    link->addWidget(m_hint);
    m_progress = new QProgressBar(m_daCollegare);
    m_progress->setObjectName(QStringLiteral("telegramProgresso"));
    // A 0–0 range makes the bar an indeterminate busy indicator; it shows only while waiting for a
    // link.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    link->addWidget(m_progress);
    column->addWidget(m_daCollegare);

    // The linked view.
    m_collegato = new QWidget(m_card);
    m_collegato->setObjectName(QStringLiteral("telegramCollegato"));
    auto *linked = new QVBoxLayout(m_collegato);
    linked->setContentsMargins(0, 0, 0, 0);
    auto *box = new QFrame(m_collegato);
    box->setObjectName(QStringLiteral("telegramCollegatoRiquadro"));
    // By name: the labels inside are frames too and would lay the tint a second time.
    setThemeStyleSheet(box, [](const ThemeColors &c) {
        return QStringLiteral("QFrame#telegramCollegatoRiquadro { background: %1; border-radius: 10px; }").arg(rgbaCss(c.success, 0.14));
    });
    auto *boxRow = new QHBoxLayout(box);
    auto *check = new QLabel(box);
    setIconPixmap(check, QStringLiteral("check_circle"), c.success, 22);
    boxRow->addWidget(check);
    auto *words = new QVBoxLayout;
    auto *collegato = new QLabel(QStringLiteral("Collegato"), box);
    collegato->setStyleSheet(QStringLiteral("font-weight: 700; background: transparent;"));
    words->addWidget(collegato);
    m_chatNome = config::nota(QStringLiteral("telegramChatNome"), {}, box);
    words->addWidget(m_chatNome);
    boxRow->addLayout(words, 1);
    linked->addWidget(box);
    auto *actions = new QHBoxLayout;
    QPushButton *test = bottone(QStringLiteral("telegramProva"), QStringLiteral("Invia prova"), QStringLiteral("send"), m_collegato);
    test->setProperty("variant", QStringLiteral("outlined"));
    connect(test, &QPushButton::clicked, this, [this, test] { spawn(prova(test)); });
    QPushButton *unlink = bottone(QStringLiteral("telegramScollega"), QStringLiteral("Scollega"), QStringLiteral("link_off"), m_collegato);
    unlink->setIcon(materialIcon(QStringLiteral("link_off"), c.danger, 18));
    unlink->setFlat(true);
    unlink->setStyleSheet(QStringLiteral("QPushButton { color: palette(link-visited); font-weight: 600; padding: 6px 10px; }"));
    connect(unlink, &QPushButton::clicked, this, [this, unlink] { spawn(scollega(unlink)); });
    actions->addWidget(test);
    actions->addWidget(unlink);
    actions->addStretch(1);
    linked->addLayout(actions);
    column->addWidget(m_collegato);

    m_errore = new QLabel(m_card);
    m_errore->setObjectName(QStringLiteral("telegramErrore"));
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_errore->setProperty("role", QStringLiteral("danger"));
    column->addWidget(m_errore);

    // The manual chat id, closed at start.
    m_manualeToggle = new QPushButton(QStringLiteral("Inserisci il Chat ID a mano"), m_card);
    m_manualeToggle->setObjectName(QStringLiteral("telegramManualeApri"));
    m_manualeToggle->setCheckable(true);
    m_manualeToggle->setFlat(true);
    m_manualeToggle->setCursor(Qt::PointingHandCursor);
    m_manualeToggle->setIcon(materialIcon(QStringLiteral("expand_more"), c.muted, 18));
    m_manualeToggle->setStyleSheet(QStringLiteral("QPushButton { color: palette(midlight); text-align: left; padding: 6px 4px; }"));
    column->addWidget(m_manualeToggle);
    m_manuale = new QWidget(m_card);
    m_manuale->setObjectName(QStringLiteral("telegramManuale"));
    auto *manual = new QVBoxLayout(m_manuale);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->addWidget(config::etichetta(QStringLiteral("Chat ID"), m_manuale));
    m_chatId = new QLineEdit(m_manuale);
    m_chatId->setObjectName(QStringLiteral("telegramChatId"));
    m_chatId->setPlaceholderText(QStringLiteral("es. 123456789"));
    m_chatId->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_chatId->setAccessibleName(QStringLiteral("Chat ID"));
    manual->addWidget(m_chatId);
    m_salva = new BottoneSalva(QStringLiteral("telegramSalva"), m_manuale);
    connect(m_salva, &QPushButton::clicked, this, [this] { spawn(salva()); });
    // Return in the field clicks Save, so it goes through the same m_busy guard.
    connect(m_chatId, &QLineEdit::returnPressed, m_salva, &QPushButton::click);
    manual->addWidget(m_salva, 0, Qt::AlignRight);
    // The manual block starts closed; the toggle shows it and swaps the chevron icon.
    m_manuale->setVisible(false);
    connect(m_manualeToggle, &QPushButton::toggled, this, [this](bool open) {
        m_manuale->setVisible(open);
        m_manualeToggle->setIcon(materialIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), mutedOf(this), 18));
    });
    column->addWidget(m_manuale);

    // A link made in Telegram shows as soon as the user comes back, without waiting for a tick.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only while waiting for a link. The load is silent, so neither the spinner nor an error
        // replaces the card.
        if (state == Qt::ApplicationActive && inAttesa())
            spawn(carica(true));
    });
    render();
}

bool TelegramPanel::event(QEvent *event)
{
    // Same lazy scope lookup as the other panels. The first load is not silent, so the spinner
    // shows.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        m_scope = findAbove<StateScope>(this);
        if (m_scope)
            spawn(carica());
    }
    return QWidget::event(event);
}

void TelegramPanel::render()
{
    m_spinner->setVisible(m_loading);
    m_card->setVisible(!m_loading);
    // No bot wins: an empty bot shows only the note. Linked needs both a bot and a chat id; a bot
    // with no chat id shows the view to link.
    const bool noBot = m_config.bot.isEmpty();
    const bool linked = !noBot && !m_config.telegramChatId.isEmpty();
    m_noBot->setVisible(noBot);
    m_collegato->setVisible(linked);
    m_daCollegare->setVisible(!noBot && !linked);
    m_hint->setText(inAttesa() ? QStringLiteral("In Telegram premi AVVIA (o scegli il gruppo): il collegamento compare qui da solo.")
                               : QStringLiteral("Si apre Telegram con @") + m_config.bot +
                                     QStringLiteral(": premi AVVIA, o scegli il gruppo dove aggiungerlo. Non c'è niente da copiare."));
    m_progress->setVisible(inAttesa());
    // With no chat name, it reads "Chat ID " followed by the id.
    m_chatNome->setText(m_config.chatNome.isEmpty() ? QStringLiteral("Chat ID ") + m_config.telegramChatId : m_config.chatNome);
    m_errore->setText(m_error);
    m_errore->setVisible(!m_error.isEmpty());
    // m_busy is set only by salva, so only Save shows busy here.
    m_salva->setBusy(m_busy);
    m_salva->setEnabled(!m_busy);
}

QCoro::Task<> TelegramPanel::carica(bool silenzioso)
{
    if (!m_scope)
        co_return;
    QPointer<TelegramPanel> self(this);
    // A silent load keeps the card and any earlier error on screen; only a visible load clears the
    // error and shows the spinner.
    if (!silenzioso) {
        m_loading = true;
        m_error.clear();
        render();
    }
    // The chat id before the fetch, to catch the moment a link appears. Example: waiting, prima
    // empty, answer "123": the wait stops and the snack shows. An answer equal to prima keeps
    // polling.
    const QString prima = m_config.telegramChatId;
    const auto api = m_scope->haccpApi();
    try {
        const TelegramConfig answer = co_await api->getTelegramConfig();
        if (!self)
            co_return;
        m_config = answer;
        // After each successful load the manual field shows the server's chat id.
        m_chatId->setText(answer.telegramChatId);
        m_loading = false;
        if (inAttesa() && !answer.telegramChatId.isEmpty() && answer.telegramChatId != prima) {
            fermaAttesa();
            showAppSnack(this, QStringLiteral("Telegram collegato"));
        }
    } catch (...) {
        if (!self)
            co_return;
        // A silent failure leaves m_error as it was and shows nothing new.
        if (!silenzioso)
            m_error = ApiClient::errMessage(std::current_exception());
        m_loading = false;
    }
    render();
}

QCoro::Task<> TelegramPanel::collega(bool gruppo)
{
    if (!m_scope)
        co_return;
    QPointer<TelegramPanel> self(this);
    QPointer<StateScope> scope(m_scope);
    const auto api = m_scope->haccpApi();
    try {
        // Links come from a fresh fetch, not from m_config. An empty link for the chosen target
        // ends the call with no message.
        const TelegramConfig fresh = co_await api->getTelegramConfig();
        if (!self || !scope)
            co_return;
        const QString link = gruppo ? fresh.linkGruppo : fresh.linkPrivato;
        if (link.isEmpty())
            co_return;
        const QUrl url(link);
        UrlOpener *opener = scope->platform().urlOpener;
        if (!linkAmmesso(url) || !opener) {
            showAppSnack(this, QStringLiteral("Non riuscito: collegamento non valido"), SnackOptions::errore());
            co_return;
        }
        // The panel is checked again after openUrl; a false result means there is no wait to
        // start.
        const bool aperto = opener->openUrl(url);
        if (!self)
            co_return;
        // Nothing opened, nothing to wait for.
        if (!aperto) {
            showAppSnack(this, QStringLiteral("Non riuscito: Telegram non si apre su questo dispositivo"), SnackOptions::errore());
            co_return;
        }
        // The old wait stops at once: a timer only deleted later could still poll once.
        if (m_attesa) {
            m_attesa->stop();
            m_attesa->deleteLater();
        }
        // The tick counter restarts. The new timer comes from the scope's clock, is parented to
        // the panel and fires every kPeriodoMs.
        m_tick = 0;
        m_attesa = scope->clock().createTimer(this);
        connect(m_attesa, &AppTimer::timeout, this, &TelegramPanel::tick);
        m_attesa->start(kPeriodoMs);
        render();
    } catch (...) {
        if (!self)
            co_return;
        showAppSnack(this, QStringLiteral("Non riuscito: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
}

void TelegramPanel::tick()
{
    ++m_tick;
    // The counter is raised before the check, so ticks 1 to kTickMassimi each poll, and the next
    // tick ends the wait.
    if (m_tick > kTickMassimi) {
        fermaAttesa();
        return;
    }
    spawn(carica(true));
}

// Works with no timer too. It clears m_attesa and re-renders, which hides the progress bar and the
// waiting hint.
void TelegramPanel::fermaAttesa()
{
    if (m_attesa) {
        m_attesa->stop();
        m_attesa->deleteLater();
    }
    m_attesa = nullptr;
    render();
}

QCoro::Task<> TelegramPanel::prova(QPushButton *button)
{
    // A click while busy is ignored. Occupato keeps the button busy until the coroutine ends.
    if (!m_scope || occupato(button))
        co_return;
    Occupato busy(button);
    QPointer<TelegramPanel> self(this);
    const auto api = m_scope->haccpApi();
    try {
        co_await api->sendTelegramTest();
        if (self)
            showAppSnack(self, QStringLiteral("Messaggio di prova inviato"));
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Errore: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
}

QCoro::Task<> TelegramPanel::scollega(QPushButton *button)
{
    if (!m_scope || occupato(button))
        co_return;
    // The busy mark also covers the confirmation dialog, so a second click during it is ignored.
    Occupato busy(button);
    QPointer<TelegramPanel> self(this);
    ConfermaOptions options;
    options.titolo = QStringLiteral("Scollegare Telegram?");
    options.testo = QStringLiteral("Allarmi, scadenze e non conformità non arriveranno più su Telegram.");
    options.conferma = QStringLiteral("Scollega");
    options.pericolo = true;
    const bool ok = co_await chiediConferma(this, options);
    if (!ok || !self || !m_scope)
        co_return;
    const auto api = m_scope->haccpApi();
    try {
        // An empty chat id unlinks. The silent reload that follows brings the card back to the
        // view to link.
        co_await api->setTelegramChatId(QString());
        if (!self)
            co_return;
        co_await carica(true);
        if (self)
            showAppSnack(self, QStringLiteral("Telegram scollegato"));
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Non riuscito: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
}

QCoro::Task<> TelegramPanel::salva()
{
    // m_busy blocks a second save, and render shows it on the Save button.
    if (!m_scope || m_busy)
        co_return;
    QPointer<TelegramPanel> self(this);
    m_busy = true;
    render();
    const auto api = m_scope->haccpApi();
    try {
        // The text is trimmed before it is sent.
        co_await api->setTelegramChatId(m_chatId->text().trimmed());
        if (!self)
            co_return;
        co_await carica(true);
        if (self)
            showAppSnack(self, QStringLiteral("Chat ID salvato"));
    } catch (...) {
        if (self)
            showAppSnack(self, QStringLiteral("Errore: ") + ApiClient::errMessage(std::current_exception()), SnackOptions::errore());
    }
    // Busy is cleared after both success and failure, but only if the panel still exists.
    if (!self)
        co_return;
    m_busy = false;
    render();
}

} // namespace haccp
