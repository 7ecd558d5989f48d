/*
 * Shows short-lived snack bars at the bottom of a host widget, one at a time, along with an inline
 * error row and a wrapper that gives embedded content its own snack host. A SnackHost is a QObject
 * child that any widget finds by walking up its parents. show() replaces the current snack, styles
 * it for the theme, starts a single-shot clock timer and places the snack, and an event filter
 * places it again when the host resizes. m_current and m_timer are shared: hideCurrent() schedules
 * both for deletion, and each callback first checks that its own snack is still m_current.
 */
#include "widgets/app_snack.h"

#include "core/platform/clock.h"
#include "core/platform/file_saver_io.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "widgets/app_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QScopedValueRollback>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace haccp {

// Parented to owner when one is given, otherwise to the host; of() can only find it as a direct
// child of that parent.
SnackHost::SnackHost(QWidget *host, Clock &clock, QWidget *owner)
    : QObject(owner ? owner : host), m_host(host), m_clock(clock)
{
    setObjectName(QStringLiteral("snackHost"));
    host->installEventFilter(this);
}

SnackHost *SnackHost::of(const QWidget *context)
{
    // The nearest ancestor with a direct SnackHost child wins, so an inner host such as the one in
    // AvvisiNelFoglio shadows the window's host.
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<SnackHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

bool SnackHost::eventFilter(QObject *watched, QEvent *event)
{
    // Only a resize of the host moves the snack; the event is passed on, never consumed.
    if (watched == m_host && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void SnackHost::place()
{
    if (!m_current)
        return;
    // The snack is the host width minus 16px on each side, capped at kMaxWidth. For example, a
    // 300px host gives 268px when kMaxWidth is at least that.
    const int width = std::min(m_host->width() - 32, kMaxWidth);
    m_current->setFixedWidth(std::max(0, width));
    // Height comes from heightForWidth so that wrapped text gets its full height. The snack is
    // centred horizontally and sits 16px above the bottom edge.
    const int height = m_current->hasHeightForWidth() ? m_current->heightForWidth(width) : m_current->sizeHint().height();
    m_current->setGeometry((m_host->width() - width) / 2, m_host->height() - 16 - height, width, height);
    m_current->raise();
}

// Deletion is deferred because this runs from the snack's own timer timeout or button click. The
// rename stops lookups by the name appSnack from matching the closing snack.
void SnackHost::hideCurrent()
{
    if (m_timer)
        m_timer->deleteLater();
    if (m_current) {
        m_current->setObjectName(QStringLiteral("appSnackClosing"));
        m_current->hide();
        m_current->deleteLater();
    }
}

void SnackHost::show(const QString &message, const SnackOptions &options)
{
    // Only one snack exists at a time; any previous one is closed first.
    hideCurrent();

    auto *snack = new QFrame(m_host);
    snack->setObjectName(QStringLiteral("appSnack"));
    snack->setProperty("snack", true);
    snack->setProperty("error", options.error);
    auto *shadow = new QGraphicsDropShadowEffect(snack);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    snack->setGraphicsEffect(shadow);
    // Raised (elevation 3): a shadow under it and, in the dark theme, where the snack bar has the
    // cards' own colour, an edge in the strong border colour, so it never reads as one more card.
    // Its colours follow a change of theme while it is shown.
    onThemeChange(snack, [snack, shadow, sfondo = options.sfondo, error = options.error] {
        const bool dark = isDarkContext(snack);
        const auto &colors = themeColors(dark);
        // Background precedence is an explicit sfondo first, then the danger colour for errors,
        // then a fixed dark tone for each theme.
        const QColor background = sfondo ? *sfondo : error ? colors.danger : QColor::fromRgba(dark ? 0xFF19211F : 0xFF14201D);
        snack->setProperty("sfondo", background);
        const bool edge = dark && !error && !sfondo;
        snack->setStyleSheet(QStringLiteral("QFrame#appSnack { background: %1; border-radius: 12px; border: 1px solid %2; }"
                                            "QFrame#appSnack QLabel { color: white; %3; }")
                                 .arg(background.name(), (edge ? colors.strongBorder : background).name(), fontSizeCss(13.5)));
        shadow->setColor(QColor(0, 0, 0, dark ? 210 : 90));
    });
    auto *row = new QHBoxLayout(snack);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    auto *icon = new QLabel(snack);
    icon->setPixmap(materialIcon(options.error ? QStringLiteral("error_outline") : QStringLiteral("check_circle_outline"),
                                 Qt::white, 20)
                        .pixmap(20, 20));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QLabel(message, snack);
    text->setObjectName(QStringLiteral("appSnackText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    // The action button appears only when both a label and a callback are set; otherwise spacing
    // balances the right margin.
    if (options.azione && options.onAzione) {
        auto *action = new QPushButton(*options.azione, snack);
        action->setObjectName(QStringLiteral("appSnackAction"));
        action->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                             "font-weight: 600; padding: 6px 10px; }")
                                  .arg(options.error ? QStringLiteral("white") : QStringLiteral("#14B8A6")));
        auto callback = options.onAzione;
        QPointer<SnackHost> self(this);
        QPointer<QFrame> owner(snack);
        // The snack hides before the callback runs, so a snack that the callback shows stays up.
        // The m_current check stops an old button from closing a newer snack.
        connect(action, &QPushButton::clicked, this, [self, owner, callback] {
            if (self && owner && self->m_current == owner)
                self->hideCurrent();
            callback();
        });
        row->addWidget(action, 0, Qt::AlignVCenter);
    } else {
        row->addSpacing(8);
    }

    // A snack with an action stays for kActionMs, an error without one for kErrorMs, and anything
    // else for kShortMs. durataMs, when set, overrides all three.
    int duration = options.azione ? kActionMs : options.error ? kErrorMs : kShortMs;
    if (options.durataMs)
        duration = *options.durataMs;
    snack->setProperty("durationMs", duration);
    m_current = snack;
    // The timer is parented to the snack, so it goes away together with it.
    m_timer = m_clock.createTimer(snack);
    m_timer->setSingleShot(true);
    QPointer<QFrame> shown(snack);
    // This only hides the snack if it is still the current one; a timeout from a replaced snack
    // does nothing.
    connect(m_timer, &AppTimer::timeout, this, [this, shown] {
        if (shown && m_current == shown)
            hideCurrent();
    });
    m_timer->start(duration);
    // The snack is placed before it is shown, so it first appears at its final geometry.
    place();
    snack->show();
}

void showAppSnack(const QWidget *context, const QString &message, const SnackOptions &options)
{
    // If no ancestor holds a host, the message is dropped silently.
    if (SnackHost *host = SnackHost::of(context))
        host->show(message, options);
}

void showSnackApriFile(QWidget *context, Platform &platform, const QString &message, const QString &path)
{
    SnackOptions options;
    options.azione = QStringLiteral("Apri");
    Platform *where = &platform;
    // The context is held weakly, so a click after that widget is gone does nothing. The file
    // opens asynchronously, and a failure becomes an error snack only if the widget still exists.
    options.onAzione = [self = QPointer<QWidget>(context), where, path] {
        if (!self)
            return;
        spawn([](QPointer<QWidget> self, Platform *where, QString path) -> QCoro::Task<> {
            const std::optional<QString> failure = co_await openLocalPath(*where, path);
            if (failure && self)
                showAppSnack(self, *failure, SnackOptions::errore());
        }(self, where, path));
    };
    showAppSnack(context, message, options);
}

RigaErrore::RigaErrore(const QString &message, QWidget *parent)
    : QFrame(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("rigaErrore"));
    // The box is found by this mark, not by the name: screens name their rows for tests.
    setProperty("rigaErrore", true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_text->setObjectName(QStringLiteral("rigaErroreText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setMessage(message);
}

// An empty message hides the row, and any text shows it.
void RigaErrore::setMessage(const QString &message)
{
    m_text->setText(message);
    setVisible(!message.isEmpty());
    restyle();
}

QString RigaErrore::message() const
{
    return m_text->text();
}

void RigaErrore::setVisible(bool visible)
{
    // The row is never shown as a top-level window: while it has no parent it stays hidden even
    // when it holds a message.
    QFrame::setVisible(visible && !isWindow());
}

void RigaErrore::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // m_restyling blocks recursion, since setStyleSheet inside restyle() raises another
    // PaletteChange.
    if (event->type() == QEvent::PaletteChange && !m_restyling)
        restyle();
    // Placed into a page: shown again when it holds a message.
    if (event->type() == QEvent::ParentChange)
        setVisible(!message().isEmpty());
}

void RigaErrore::restyle()
{
    const QScopedValueRollback guard(m_restyling, true);
    const QColor danger = dangerOf(this);
    QColor tint = danger;
    // The background uses the danger colour at 10% alpha, the border at 35%, and the text at full
    // strength.
    tint.setAlphaF(0.10f);
    QColor edge = danger;
    edge.setAlphaF(0.35f);
    const auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    setStyleSheet(QStringLiteral("QFrame[rigaErrore=\"true\"] { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                 "QLabel { color: %3; }")
                      .arg(rgba(tint), rgba(edge), danger.name()));
    setIconPixmap(m_icon, QStringLiteral("error_outline"), danger, 20);
}

AvvisiNelFoglio::AvvisiNelFoglio(QWidget *content, Clock &clock, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("avvisiNelFoglio"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // This host catches snacks raised from inside content, so they appear within this widget
    // rather than at the window's bottom.
    new SnackHost(this, clock);
}

} // namespace haccp
