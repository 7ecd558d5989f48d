#include "main.h"

#include "app.h"
#include "core/router/session_shell_services.h"
#include "core/auth/auth_storage.h"
#include "core/errors.h"
#include "core/platform/platform.h"
#include "core/platform/preferences.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/theme/tema_applicato.h"
#include "core/update/aggiornamento_da_play.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "core/utils/primo_frame.h"

#include <chrono>
#include <cstdio>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace haccp {

namespace {

// A circular progress indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("bootSpinner"));
        setFixedSize(36, 36);
        m_animation->setStartValue(0);
        m_animation->setEndValue(360);
        m_animation->setDuration(1100);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setRunning(bool running)
    {
        setVisible(running);
        if (running)
            m_animation->start();
        else
            m_animation->stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(accentOf(this), 4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const int angle = m_animation->currentValue().toInt();
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle * 16, 270 * 16);
    }

private:
    QVariantAnimation *m_animation;
};

// Runs `callback` once, right after `widget` or a widget inside it has been painted for the first
// time. Inside too: a page that covers the whole widget with opaque children leaves the widget
// itself unpainted.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget *widget, std::function<void()> callback)
        : QObject(widget), m_widget(widget), m_callback(std::move(callback))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_callback && watched->isWidgetType()) {
            auto *painted = static_cast<QWidget *>(watched);
            if (painted == m_widget || m_widget->isAncestorOf(painted)) {
                qApp->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    auto callback = std::move(m_callback);
                    m_callback = nullptr;
                    callback();
                    deleteLater();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    std::function<void()> m_callback;
};

} // namespace

Bootstrap::Bootstrap(QWidget *window, Platform &platform, AvvioOptions options)
    : QWidget(window), m_window(window), m_platform(platform), m_options(std::move(options)), m_pagina(new QWidget(this)),
      m_stato(new QLabel(m_pagina)), m_errore(new QLabel(m_pagina)),
      m_riprova(new QPushButton(QStringLiteral("Riprova"), m_pagina)), m_spinner(new Spinner(m_pagina)),
      m_attesa(std::make_unique<AttesaPrimoFrame>())
{
    setObjectName(QStringLiteral("bootstrap"));
    QTimer::singleShot(kAttesaMassimaMs, this, [this] { m_attesa.reset(); });
    if (!m_options.apriArchivio) {
        Platform *p = &m_platform;
        m_options.apriArchivio = [p] { return Preferences::open(p->appSupportDir, p->secrets, AuthStorage::secretKeys(), p->clock); };
    }
    if (!m_options.creaServizi) {
        m_options.creaServizi = [](StateScope &scope, QWidget *w) -> ShellServices * { return new SessionShellServices(scope, w); };
    }
    auto *stack = new QStackedLayout(this);
    stack->addWidget(m_pagina);

    applyThemeFont();
    // Before the user's choice is known, the start page follows the system's brightness.
    const bool systemDark = m_platform.systemScheme && m_platform.systemScheme->dark();
    const AppTheme theme = systemDark ? buildDarkTheme() : buildLightTheme();
    m_pagina->setObjectName(QStringLiteral("bootPage"));
    m_pagina->setProperty(kTemaScuroProperty, systemDark);
    m_pagina->setLayoutDirection(Qt::LeftToRight);
    m_pagina->setPalette(theme.palette);
    m_pagina->setAutoFillBackground(true);
    // The start page shows a line, a spinner and one button: it takes their look only, and the
    // application's whole style is parsed once, when the application comes.
    m_pagina->setStyleSheet(QStringLiteral("QWidget { color: %1; } QPushButton[variant=\"filled\"] { background: %2; color: %3;"
                                           " border: none; border-radius: 10px; padding: 12px 20px; %4;"
                                           " font-weight: 600; }")
                                .arg(theme.colors.text.name(), theme.colors.accent.name(), theme.colors.onAccent.name(),
                                     fontSizeCss(14.5)));
    auto *column = new QVBoxLayout(m_pagina);
    column->addStretch(1);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_stato->setObjectName(QStringLiteral("bootStatus"));
    m_stato->setAlignment(Qt::AlignCenter);
    m_stato->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    column->addWidget(m_stato);
    m_errore->setObjectName(QStringLiteral("bootError"));
    m_errore->setAlignment(Qt::AlignCenter);
    m_errore->setWordWrap(true);
    m_errore->setTextFormat(Qt::PlainText);
    m_errore->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(theme.colors.danger.name()));
    column->addSpacing(8);
    column->addWidget(m_errore);
    column->addSpacing(16);
    m_riprova->setObjectName(QStringLiteral("bootRiprova"));
    m_riprova->setProperty("variant", QStringLiteral("filled"));
    column->addWidget(m_riprova, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_riprova, &QPushButton::clicked, this, &Bootstrap::riprova);
    // The store's update hook, once; its answer does not matter here.
    new FirstFrame(this, [] { static_cast<void>(aggiornamentoDaPlay()); });

    riprova();
}

Bootstrap::~Bootstrap() = default;

HaccpApp *Bootstrap::app() const
{
    return m_app;
}

StateScope *Bootstrap::scope() const
{
    return m_scope;
}

void Bootstrap::riprova()
{
    if (m_fase == Fase::Aperto)
        return;
    m_fase = Fase::Caricamento;
    m_stato->setText(QStringLiteral("Caricamento…"));
    m_errore->hide();
    m_riprova->hide();
    static_cast<Spinner *>(m_spinner)->setRunning(true);
    spawn(load());
}

QCoro::Task<> Bootstrap::load()
{
    QPointer<Bootstrap> self(this);
    std::unique_ptr<Preferences> prefs;
    QString failure;
    try {
        prefs = co_await withTimeout(*m_platform.clock, kTimeoutMs, m_options.apriArchivio(),
                                     QStringLiteral("Tempo scaduto nell'apertura delle preferenze"));
    } catch (...) {
        failure = describeException(std::current_exception());
        qWarning().noquote() << QStringLiteral("Opening the preferences store failed: %1").arg(failure);
    }
    if (!self || m_fase != Fase::Caricamento)
        co_return;
    if (!prefs)
        mostraErrore(failure);
    else
        apri(std::move(prefs));
}

void Bootstrap::mostraErrore(const QString &text)
{
    m_fase = Fase::Errore;
    static_cast<Spinner *>(m_spinner)->setRunning(false);
    m_stato->setText(QStringLiteral("Errore inizializzazione"));
    m_errore->setText(text);
    m_errore->show();
    m_riprova->show();
    emit pronto();
}

void Bootstrap::apri(std::unique_ptr<Preferences> prefs)
{
    m_fase = Fase::Aperto;
    static_cast<Spinner *>(m_spinner)->setRunning(false);
    // The root state lives on the window for the rest of the process, the store with it.
    auto *scope = new StateScope(m_platform, *prefs, m_window);
    prefs.release()->setParent(scope);
    m_scope = scope;
    m_services = m_options.creaServizi(*scope, m_window);
    auto *app = new HaccpApp(*scope, *m_services, m_window, this);
    m_app = app;
    auto *stack = static_cast<QStackedLayout *>(layout());
    stack->addWidget(app);
    stack->setCurrentWidget(app);
    m_pagina->hide();
    m_pagina->deleteLater();
    new FirstFrame(app, [this] { dopoPrimoFrame(); });
    emit aperto();
}

void Bootstrap::dopoPrimoFrame()
{
    // The stored user is refreshed once per process, while the first screen is already shown.
    m_attesa.reset();
    if (m_refreshed || !m_scope || !m_services)
        return;
    m_refreshed = true;
    if (m_scope->authStorage().token())
        spawn(m_services->refreshMe());
    emit pronto();
}

Bootstrap *avviaApplicazione(QWidget *window, Platform &platform, AvvioOptions options)
{
    auto *layout = window->layout();
    if (!layout) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *bootstrap = new Bootstrap(window, platform, std::move(options));
    layout->addWidget(bootstrap);
    return bootstrap;
}

void installQtTranslations()
{
    if (!qApp || qApp->findChild<QTranslator *>(QStringLiteral("qtItaliano"), Qt::FindDirectChildrenOnly))
        return;
    auto *translator = new QTranslator(qApp);
    translator->setObjectName(QStringLiteral("qtItaliano"));
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    // Qt's own folder, or the one deployed beside the program.
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    for (const QString &folder : folders) {
        if (translator->load(italian, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    qWarning().noquote() << QStringLiteral("Qt translations (qt_it.qm) not found in %1").arg(folders.join(QStringLiteral(", ")));
    delete translator;
}

void terminaApplicazione(QWidget *window)
{
    // As the window's destruction would take it, in the same order, while the waits it wakes can
    // still be run to their end.
    const QObjectList figli = window->children();
    QList<QPointer<QObject>> contenuto(figli.begin(), figli.end());
    for (const QPointer<QObject> &figlio : std::as_const(contenuto))
        delete figlio.data();
    concludiAttese();
}

void appMain(QWidget *window, Platform &platform, const QStringList &arguments)
{
    Q_UNUSED(arguments);
    // Hooks first: Qt's messages and uncaught task failures (spawn) reach the log from here on.
    AppLog::install();
    AppLog::init(platform.appSupportDir);
    AppLog::riga(QStringLiteral("Ulma avviata"), QStringLiteral("APP"));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // Qt's own texts (context menus, standard buttons) in Italian too.
    installQtTranslations();
    // The platform joins the display name to a title that does not end with it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ulmavia"));
    window->setWindowTitle(QStringLiteral("Ulmavia"));
    Bootstrap *bootstrap = avviaApplicazione(window, platform);
    // Once the event loop is over nothing would end the waits still open (a sheet, a page, an
    // answer): the application goes first, while the host still holds its window.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [window] { terminaApplicazione(window); });
    // Smoke runs and start-up benchmarks leave as soon as the first screen is out.
    // The benchmark reads when the first screen was out, apart from the time taken to leave.
    if (qEnvironmentVariableIsSet("HACCP_EXIT_AFTER_FIRST_FRAME")) {
        QObject::connect(bootstrap, &Bootstrap::pronto, qApp, [] {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
            std::printf("first-frame-us %lld\n", static_cast<long long>(us.count()));
            std::fflush(stdout);
        });
        QObject::connect(bootstrap, &Bootstrap::pronto, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

} // namespace haccp
