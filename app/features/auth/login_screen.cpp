/*
 * Builds the sign-in card and runs two sign-in paths against the application state found through
 * the StateScope above the screen. The constructor lays out the widgets, and bind runs once a
 * scope is found: it fills the server field, subscribes render to the auth controller's changes
 * and wires deep links. render is the one place that maps m_submitting, m_googleBusy, the
 * controller's loading flag and error, and m_serverShown onto the widgets, so every state change
 * ends with a call to it. The Google path opens the browser with a loopback port and a state
 * value, then waits for the loopback or a matching deep link to complete it. m_pendingGoogle ties
 * those two together, and dropPendingGoogle ends it.
 */
#include "features/auth/login_screen.h"

#include "core/api/api_client.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/platform/platform.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/update/update_service.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "features/auth/account_parts.h"
#include "features/auth/google_loopback.h"
#include "features/auth/recupero_password.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/brand_wordmark.h"
#include "widgets/campo.h"
#include "widgets/pagina_centrata.h"
#include "widgets/rotella.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace haccp {

namespace {

// These labels are shared by the constructor, render and BottoneGoogle, so the idle and busy texts
// stay identical wherever they are set; kGooglePrefix is put before the error message shown in
// loginWithGoogle's snack.
const QString kEntra = QStringLiteral("Entra");
const QString kContinuaConGoogle = QStringLiteral("Continua con Google");
const QString kAccesso = QStringLiteral("Accesso…");
const QString kGooglePrefix = QStringLiteral("Accesso con Google non riuscito: ");

// The Google "G" in its four colours.
void paintGoogleMark(QPainter &p, const QRectF &box)
{
    // The stroke is 19% of the box width, and the ring is inset by half a stroke plus 6%. For the
    // 20 px mark that gives a 3.8 px stroke and a 3.1 px inset on each side, so the ring is 13.8
    // px wide and the pen's outer edge sits 1.2 px inside the box.
    const qreal stroke = box.width() * 0.19;
    const QRectF ring = box.adjusted(stroke / 2 + box.width() * 0.06, stroke / 2 + box.width() * 0.06,
                                     -stroke / 2 - box.width() * 0.06, -stroke / 2 - box.width() * 0.06);
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // four arcs run from 42° to 360°, leaving the 0°–42° sector open. FlatCap lets neighbouring
    // arcs meet without overlapping caps.
    const auto arc = [&](QColor color, int from, int span) {
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, from * 16, span * 16);
    };
    arc(QColor(0xEA, 0x43, 0x35), 42, 108);   // red, top
    arc(QColor(0xFB, 0xBC, 0x05), 150, 66);   // yellow, left
    arc(QColor(0x34, 0xA8, 0x53), 216, 100);  // green, bottom
    arc(QColor(0x42, 0x85, 0xF4), 316, 44);   // blue, right
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x42, 0x85, 0xF4));
    const QPointF c = ring.center();
    // This draws the horizontal bar, one stroke thick and centred on the ring's middle line. It
    // runs from the centre out to the outer edge of the blue stroke: half the ring width plus half
    // the stroke.
    p.drawRect(QRectF(c.x(), c.y() - stroke / 2, ring.width() / 2 + stroke / 2, stroke));
}

// The Google button: white, 48 high, the mark (a spinner while busy) and its text. Drawn dimmed
// when it is disabled without being busy.
class BottoneGoogle : public QPushButton {
public:
    // The spinner is a child widget that is only moved, never laid out; placeSpinner puts it where
    // the 20 px mark would be drawn. "busy" is kept as a dynamic property so that busy() and style
    // sheets can read it.
    explicit BottoneGoogle(QWidget *parent) : QPushButton(kContinuaConGoogle, parent), m_spinner(new Rotella(20, QColor(0x42, 0x85, 0xF4), this))
    {
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setProperty("busy", false);
    }
    // setText must come before placeSpinner, because the spinner's position is derived from the
    // current text's width. update() repaints the face without the mark.
    void setBusy(bool busy)
    {
        setProperty("busy", busy);
        setText(busy ? kAccesso : kContinuaConGoogle);
        m_spinner->setRunning(busy);
        placeSpinner();
        update();
    }
    [[nodiscard]] bool busy() const { return property("busy").toBool(); }
    [[nodiscard]] QSize sizeHint() const override { return {280, 48}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        placeSpinner();
    }
    // This replaces QPushButton's own painting entirely. While busy, the button is disabled by
    // render but still drawn at full opacity, so only an idle disabled button is dimmed.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled() && !busy())
            p.setOpacity(0.6);
        // The bottom inset of 2.5 px leaves room for the two shadow layers, which are drawn 1 and
        // 2 px below the face.
        const QRectF face = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -2.5);
        // A slight shadow under the face.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 18));
        p.drawRoundedRect(face.translated(0, 2), 10, 10);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(face.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5), 10, 10);
        // The hover tint depends on underMouse, which is why enterEvent and leaveEvent call
        // update().
        p.setBrush(underMouse() && isEnabled() ? QColor(0xF6, 0xF8, 0xF9) : QColor(Qt::white));
        p.setPen(QPen(QColor(0xDA, 0xDC, 0xE0), 1));
        p.drawRoundedRect(face, 10, 10);
        // Painted by hand, so the style sheet's ring never reaches it: the same ring, drawn here.
        if (mostraFuoco(this)) {
            p.setPen(QPen(accentOf(this), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(face, 10, 10);
        }

        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        // The mark (20 px), a 12 px gap and the text are centred as one group. Example: with 150
        // px of text on a 280 px button, the total is 182 and the face centre is 140, so the mark
        // spans 49–69 and the text starts at 81.
        const qreal textWidth = QFontMetricsF(f).horizontalAdvance(text());
        const qreal total = 20 + 12 + textWidth;
        const qreal left = face.center().x() - total / 2;
        const QRectF mark(left, face.center().y() - 10, 20, 20);
        // While busy, the spinner child stands where the mark would be, so the mark is left out.
        if (!busy())
            paintGoogleMark(p, mark);
        p.setPen(QColor(0x3C, 0x40, 0x43));
        // Two extra pixels keep fractional text widths from clipping the last glyph.
        p.drawText(QRectF(left + 32, face.top(), textWidth + 2, face.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        QPushButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QPushButton::leaveEvent(event);
        update();
    }

private:
    // This repeats paintEvent's font and its 20 + 12 + text arithmetic, so the spinner lands on
    // the mark's spot. It must run again on each resize and each text change, since both move that
    // spot.
    void placeSpinner()
    {
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Bold);
        const qreal total = 20 + 12 + QFontMetricsF(f).horizontalAdvance(text());
        const int left = int(width() / 2.0 - total / 2);
        m_spinner->move(left, (height() - 3) / 2 - 10);
    }

    Rotella *m_spinner;
};

// Only web addresses go to the browser.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace

// Widgets are built first, then the styles and the eye icon are applied. bind runs now only when a
// parent exists; otherwise event() retries it on ParentChange or Show. The final render applies
// the initial state either way.
LoginScreen::LoginScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginScreen"));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("loginCard"));
    card->setProperty("card", true);
    QScrollArea *scroll = centraInPagina(this, card, kMaxCardWidth);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->widget()->setObjectName(QStringLiteral("loginPagina"));

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 18);
    column->setSpacing(0);

    // Logo and product name.
    m_logo = new BrandSymbol(56, card);
    m_logo->setObjectName(QStringLiteral("loginLogo"));
    // Presses on the logo are counted in eventFilter and swallowed there.
    m_logo->installEventFilter(this);
    column->addLayout(
        account::testataMarchio(m_logo, 30, QStringLiteral("loginSottotitolo"), QStringLiteral("Autocontrollo HACCP"), 14, card));
    column->addSpacing(26);

    // E-mail and password.
    const Campo email = campo(QStringLiteral("loginEmail"), QStringLiteral("Email"), QStringLiteral("mail_outline"), card);
    m_email = email.edit;
    m_emailError = email.error;
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(email.box);
    column->addSpacing(14);
    const Campo password = campo(QStringLiteral("loginPassword"), QStringLiteral("Password"), QStringLiteral("lock_outline"), card);
    m_password = password.edit;
    m_passwordError = password.error;
    campoPassword(m_password);
    m_eye = account::occhioPassword(m_password, QStringLiteral("loginMostraPassword"));
    connect(m_eye, &QAction::triggered, this, &LoginScreen::togglePassword);
    // Return submits only when nothing is loading. A click on the Entra button relies on the
    // button being disabled while loading and on submit's own guard.
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!loading())
            spawn(submit());
    });
    column->addWidget(password.box);
    column->addSpacing(14);

    // The sign-in's failure.
    m_error = new RigaErrore({}, card);
    m_error->setObjectName(QStringLiteral("loginErrore"));
    column->addWidget(m_error);
    column->addSpacing(4);

    m_entra = account::bottonePieno(QStringLiteral("loginEntra"), kEntra, card);
    // The style sheet in restyle reads this "busy" property to colour the disabled button while
    // busy.
    m_entra->setProperty("busy", false);
    m_entraSpinner = account::rotellaDelBottone(m_entra, QStringLiteral("loginEntraSpinner"));
    // The filter recentres the spinner whenever the button is resized.
    m_entra->installEventFilter(this);
    connect(m_entra, &QPushButton::clicked, this, [this] { spawn(submit()); });
    column->addWidget(m_entra);
    column->addSpacing(18);

    // "oppure" between two lines.
    auto *oppure = new QHBoxLayout;
    oppure->setSpacing(12);
    // Each call creates a new divider, so the two sides of the word get separate frames.
    const auto line = [card] {
        auto *l = new QFrame(card);
        l->setProperty("divider", true);
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return l;
    };
    oppure->addWidget(line(), 1, Qt::AlignVCenter);
    auto *oppureText = new QLabel(QStringLiteral("oppure"), card);
    oppureText->setObjectName(QStringLiteral("loginOppure"));
    oppureText->setProperty("role", QStringLiteral("muted"));
    oppure->addWidget(oppureText);
    oppure->addWidget(line(), 1, Qt::AlignVCenter);
    column->addLayout(oppure);
    column->addSpacing(18);

    m_google = new BottoneGoogle(card);
    m_google->setObjectName(QStringLiteral("loginGoogle"));
    connect(m_google, &QPushButton::clicked, this, [this] { spawn(loginWithGoogle()); });
    column->addWidget(m_google);
    column->addSpacing(10);

    m_dimenticata = new QPushButton(QStringLiteral("Password dimenticata?"), card);
    m_dimenticata->setObjectName(QStringLiteral("loginPasswordDimenticata"));
    m_dimenticata->setCursor(Qt::PointingHandCursor);
    // The sheet opens with the trimmed e-mail already typed here.
    connect(m_dimenticata, &QPushButton::clicked, this, [this] { spawn(mostraRecuperoPassword(this, m_email->text().trimmed())); });
    column->addWidget(m_dimenticata, 0, Qt::AlignHCenter);

    // The backend's address of this device, shown after seven taps on the logo.
    const Campo server = campo(QStringLiteral("loginServer"), QStringLiteral("URL server"), {}, card);
    m_serverBox = server.box;
    m_server = server.edit;
    m_server->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_serverBox->layout()->setContentsMargins(0, 10, 0, 0);
    m_serverBox->hide();
    column->addWidget(m_serverBox);
    column->addSpacing(8);

    m_privacy = account::bottonePiatto(QStringLiteral("loginPrivacy"), QStringLiteral("Privacy"), card);
    connect(m_privacy, &QPushButton::clicked, this, &LoginScreen::openPrivacy);
    column->addWidget(m_privacy, 0, Qt::AlignHCenter);

    restyle();
    renderEye();
    if (parent)
        bind();
    render();
}

LoginScreen::~LoginScreen()
{
    // A sign-in still waiting ends with the screen: its port must not stay open for anyone.
    dropPendingGoogle();
}

// close() runs first so isOpen() turns false at once: a second call returns early, and
// handleDeepLink refuses any late link. With pending as the timer's context, the deferred cancel
// is dropped if the loopback is destroyed first.
void LoginScreen::dropPendingGoogle()
{
    GoogleLoopback *pending = m_pendingGoogle;
    if (!pending || !pending->isOpen())
        return;
    pending->close();
    // Settled on the next turn, outside the signal or destructor that got here.
    QTimer::singleShot(0, pending, [pending] { pending->cancel(); });
}

// m_styledDark remembers the colour scheme last applied. The first call always applies, since the
// optional is empty. Later palette changes that keep the same darkness skip rebuilding the sheet.
// The arguments fill %1 accent, %2 muted, %3 text and %4 the muted label's font size.
void LoginScreen::restyle()
{
    const bool dark = isDarkContext(this);
    if (m_styledDark && *m_styledDark == dark)
        return;
    m_styledDark = dark;
    const ThemeColors &c = themeColors(dark);
    setStyleSheet(campoStyleSheet()
                  + QStringLiteral("QLabel#loginSottotitolo { font-size: 13px; }"
                                 "QLabel#loginOppure { %4; }"
                                 "QPushButton#loginEntra:disabled[busy=\"true\"] { background: %1; }"
                                 "QPushButton#loginEntra:focus { outline: none; border: 2px solid %3; }"
                                 "QPushButton#loginPrivacy { font-size: 11px; font-weight: 500; padding: 2px 8px; color: %2; }"
                                 "QPushButton#loginPrivacy:hover { background: transparent; text-decoration: underline; }")
                      .arg(c.accent.name(), c.muted.name(), c.text.name(), fontSizeCss(12.5)));
}

// bind is retried only while m_scope is null. Because m_scope is a QPointer, a scope that is
// destroyed makes it null again, and the next Show or ParentChange looks once more.
bool LoginScreen::event(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    // The state is found once the screen sits in the application's window.
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    // The first thing typed is the e-mail, at start and after signing out alike. Once the
    // navigation that shows the screen is over, which may move the focus itself.
    if (event->type() == QEvent::Show) {
        m_email->setFocus(Qt::OtherFocusReason);
        QTimer::singleShot(0, this, [this] {
            QWidget *focus = window()->focusWidget();
            // Focus is taken back only if it ended up outside this screen, so a field the user
            // already clicked keeps it.
            if (isVisible() && (!focus || !isAncestorOf(focus)))
                m_email->setFocus(Qt::OtherFocusReason);
        });
    }
    return QWidget::event(event);
}

// Returning true consumes each logo press, so the logo itself never sees it.
bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Quick taps arrive as double clicks: each one still counts.
    if (watched == m_logo && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        logoTapped();
        return true;
    }
    // This centres the spinner on the button. Example: a 300×46 button with a 20×20 spinner puts
    // it at (140, 13).
    if (watched == m_entra && event->type() == QEvent::Resize)
        m_entraSpinner->move((m_entra->width() - m_entraSpinner->width()) / 2, (m_entra->height() - m_entraSpinner->height()) / 2);
    return QWidget::eventFilter(watched, event);
}

// findAbove returns null while the screen is not yet inside the window; the early return leaves
// bind to be retried from event().
void LoginScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    AuthStorage &storage = m_scope->authStorage();
    // The field shows the stored address, and its placeholder shows the default one.
    m_server->setText(storage.serverBase());
    m_server->setPlaceholderText(storage.defaultServerBase());
    connect(&m_scope->authController(), &StateHolder::changed, this, &LoginScreen::render);
    initDeepLinks();
    // Queued behind the creation, and only while the screen is still there.
    QTimer::singleShot(0, this, [this] {
        // With this screen as the timer's context, the update check is never started for a screen
        // that is already gone.
        if (auto *updater = UpdateService::of(this))
            spawn(updater->checkForUpdate(this));
    });
    render();
}

// Covers the address save before a password sign-in and the controller's own loading. The Google
// flow is tracked separately in m_googleBusy.
bool LoginScreen::loading() const
{
    return m_submitting || (m_scope && m_scope->authController().state().isLoading);
}

// This runs on every controller change, so a user appearing from any sign-in path also ends a
// waiting Google sign-in.
void LoginScreen::render()
{
    // Another sign-in succeeded: the Google one still waiting is over.
    if (m_scope && m_scope->authController().state().user)
        dropPendingGoogle();
    const bool busy = loading();
    m_entra->setEnabled(!busy);
    // The text is emptied while busy so that only the centred spinner shows.
    m_entra->setText(busy ? QString() : kEntra);
    m_entra->setProperty("busy", busy);
    // Qt does not re-evaluate style sheet selectors when a dynamic property changes; unpolish and
    // polish make the [busy="true"] rule take effect.
    m_entra->style()->unpolish(m_entra);
    m_entra->style()->polish(m_entra);
    static_cast<Rotella *>(m_entraSpinner)->setRunning(busy);

    static_cast<BottoneGoogle *>(m_google)->setBusy(m_googleBusy);
    // The Google button stays disabled while either path is busy.
    m_google->setEnabled(!busy && !m_googleBusy);
    m_dimenticata->setEnabled(!busy);

    const auto &error = m_scope ? m_scope->authController().state().error : std::nullopt;
    // With no scope or no error, the empty string clears the row.
    m_error->setMessage(error.value_or(QString()));
    m_serverBox->setVisible(m_serverShown);
}

bool LoginScreen::validate()
{
    // The e-mail is checked trimmed and the password is not, so a password made only of spaces
    // counts as given. Both checks run every time, so fixing one field clears its own error.
    const QString emailError = m_email->text().trimmed().isEmpty() ? QStringLiteral("Email obbligatoria") : QString();
    const QString passwordError = m_password->text().isEmpty() ? QStringLiteral("Password obbligatoria") : QString();
    setFieldError(Campo{nullptr, m_email, m_emailError}, emailError);
    setFieldError(Campo{nullptr, m_password, m_passwordError}, passwordError);
    return emailError.isEmpty() && passwordError.isEmpty();
}

QCoro::Task<> LoginScreen::submit()
{
    // The guard blocks a missing scope, a second submit while one is running, and empty fields.
    if (!m_scope || loading() || !validate())
        co_return;
    // The coroutine may resume after the screen or the scope is destroyed, so both are held in
    // QPointers and checked after each co_await.
    QPointer<LoginScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // Both values are read before any suspension, so later edits do not change this attempt.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // m_submitting makes loading() true while the address is saved, which disables the buttons. It
    // is cleared before login starts.
    m_submitting = true;
    render();
    // Every attempt saves the address, shown or not; the store keeps it in memory even when the
    // disk refuses it, so the sign-in goes on.
    try {
        co_await scope->authStorage().setServerBase(m_server->text());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Indirizzo del server non salvato su disco: %1")
                                    .arg(describeException(std::current_exception()));
    }
    if (self) {
        self->m_submitting = false;
        self->render();
    }
    // If the scope is gone, there is no controller left to sign in with.
    if (!scope)
        co_return;
    const bool ok = co_await scope->authController().login(email, password);
    if (ok && self)
        self->goHome();
}

QCoro::Task<> LoginScreen::loginWithGoogle()
{
    // m_scope must be non-null here, because loginWithGoogleDesktop reaches platform() through it
    // without a check.
    if (!m_scope || m_googleBusy || loading())
        co_return;
    QPointer<LoginScreen> self(this);
    m_googleBusy = true;
    render();
    // The stored address, not the field's text.
    QString base = m_scope->authStorage().serverBase();
    if (base.endsWith(u'/'))
        base.chop(1);
    std::exception_ptr failure;
    try {
        co_await loginWithGoogleDesktop(base);
    } catch (const GoogleAnnullato &) {
        if (self) {
            self->m_googleBusy = false;
            self->render();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Any other failure, including a browser that will not open or a missing token, shows a snack
    // made of kGooglePrefix and the error's message. On success or on an answered error,
    // loginWithGoogleDesktop resets m_googleBusy itself.
    if (failure && self) {
        showAppSnack(self, kGooglePrefix + ApiClient::errMessage(failure), SnackOptions::errore());
        self->m_googleBusy = false;
        self->render();
    }
}

QCoro::Task<> LoginScreen::loginWithGoogleDesktop(QString base)
{
    // Once the browser is open the flow runs to its end even when the screen is gone: a token
    // that still arrives signs the user in; only the messages and the navigation are skipped.
    QPointer<LoginScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    Platform &platform = m_scope->platform();
    // The unique_ptr owns the loopback until the coroutine ends. m_pendingGoogle is a QPointer, so
    // it becomes null when the loopback is destroyed.
    auto loopback = std::make_unique<GoogleLoopback>(*platform.clock);
    const quint16 port = loopback->listen();
    // The port that listen() returned and the loopback's state value both go into the query, which
    // lets the answer be matched to this attempt. StrictMode rejects malformed input instead of
    // fixing it.
    const QUrl address(base + QStringLiteral("/api/auth/google-signin?platform=desktop&local_port=") + QString::number(port)
                           + QStringLiteral("&state=") + loopback->state(),
                       QUrl::StrictMode);
    // From here on, a deep link can complete this sign-in through handleDeepLink.
    m_pendingGoogle = loopback.get();

    bool opened = false;
    try {
        // The isWebAddress check short-circuits, so an invalid base never reaches the opener. A
        // missing urlOpener, or a false result from it, counts as a failure.
        opened = isWebAddress(address) && platform.urlOpener && platform.urlOpener->openUrl(address);
    } catch (...) {
        // Every exit path closes the loopback, including a rethrown exception, so its port does
        // not stay open.
        loopback->close();
        throw;
    }
    if (!opened) {
        loopback->close();
        throw AppError(QStringLiteral("Impossibile aprire il browser"));
    }

    GoogleLoopback::Params params;
    try {
        // This resumes with the parameters from the loopback or from a deep link passed to
        // complete(), whichever arrives first.
        params = co_await loopback->result();
    } catch (...) {
        loopback->close();
        throw;
    }
    loopback->close();

    const QString error = params.value(QStringLiteral("error"));
    // An error answered by the server is shown as is and ends the flow without throwing, so
    // loginWithGoogle adds no prefix to it.
    if (!error.isEmpty()) {
        if (self) {
            showAppSnack(self, error, SnackOptions::errore());
            self->m_googleBusy = false;
            self->render();
        }
        co_return;
    }
    const QString token = params.value(QStringLiteral("token"));
    if (token.isEmpty())
        throw AppError(QStringLiteral("Token Google non ricevuto"));
    if (!scope)
        co_return;
    // The server confirms the token's user before anything of it is stored.
    const bool ok = co_await scope->authController().applyExternalJwt(token);
    if (self) {
        self->m_googleBusy = false;
        self->render();
        if (ok)
            self->goHome();
    }
}

void LoginScreen::initDeepLinks()
{
    // A platform without app links simply skips deep links.
    AppLinks *links = m_scope ? m_scope->platform().appLinks : nullptr;
    if (!links)
        return;
    // A link that launched the application is handled once here. Failures, whether reading the
    // link or handling it, are swallowed so that bind still completes.
    std::optional<QUrl> initial;
    try {
        initial = links->initialLink();
    } catch (...) {
    }
    if (initial) {
        try {
            handleDeepLink(*initial);
        } catch (...) {
        }
    }
    // With this screen as the context, the subscription ends with it.
    connect(links, &AppLinks::linkReceived, this, &LoginScreen::handleDeepLink);
}

void LoginScreen::handleDeepLink(const QUrl &link)
{
    // Only links with the app's scheme and the google-callback host are considered; everything
    // else returns silently.
    if (link.scheme() != AppLinks::kScheme || link.host() != QLatin1String("google-callback"))
        return;
    // Any page or program can send such a link: it is taken only as the answer to a Google
    // sign-in that this screen started and that is still waiting.
    if (!m_pendingGoogle || !m_pendingGoogle->isOpen()) {
        AppLog::riga(QStringLiteral("Link di accesso Google ignorato: nessun accesso con Google in attesa"), QStringLiteral("AUTH"));
        return;
    }
    // The query is parsed in its encoded form. A null result means it could not be parsed.
    const auto params = GoogleLoopback::parseQuery(link.query(QUrl::FullyEncoded).toLatin1());
    if (!params) {
        AppLog::riga(QStringLiteral("Link di accesso Google ignorato: indirizzo non valido"), QStringLiteral("AUTH"));
        return;
    }
    // Like the loopback's answer, a link counts only with the state of the sign-in it answers.
    if (!m_pendingGoogle->belongs(*params)) {
        AppLog::riga(QStringLiteral("Link di accesso Google ignorato: stato diverso da quello atteso"), QStringLiteral("AUTH"));
        return;
    }
    // A link carrying neither an error nor a token is ignored, and the sign-in keeps waiting.
    if (!params->value(QStringLiteral("error")).isEmpty() || !params->value(QStringLiteral("token")).isEmpty())
        m_pendingGoogle->complete(*params);
}

void LoginScreen::logoTapped()
{
    // Taps 1 to 6 only count. The seventh toggles the field and resets the counter, so seven more
    // taps hide it again. The counter has no timeout.
    if (++m_logoTaps < kLogoTaps)
        return;
    m_logoTaps = 0;
    m_serverShown = !m_serverShown;
    render();
}

void LoginScreen::togglePassword()
{
    m_passwordHidden = !m_passwordHidden;
    renderEye();
}

void LoginScreen::renderEye()
{
    account::mostraOcchio(m_eye, m_password, m_passwordHidden, this);
}

// Unlike the Google sign-in, this uses the field's current text, so an edited address that has not
// been saved yet is used. An invalid result does nothing.
void LoginScreen::openPrivacy()
{
    if (!m_scope || !m_scope->platform().urlOpener)
        return;
    const QUrl url(m_server->text().trimmed() + QStringLiteral("/privacy"), QUrl::StrictMode);
    if (!isWebAddress(url))
        return;
    try {
        m_scope->platform().urlOpener->openUrl(url);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Pagina privacy non aperta: %1").arg(describeException(std::current_exception()));
    }
}

void LoginScreen::goHome()
{
    // Without a router this does nothing. The router's rules decide where "/home" leads.
    if (AppRouter *router = AppRouter::of(this))
        router->go(QStringLiteral("/home"));
}

} // namespace haccp
