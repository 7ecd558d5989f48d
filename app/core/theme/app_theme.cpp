#include "core/theme/app_theme.h"
#include "core/theme/tema_applicato.h"

#include "core/auth/auth_storage.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace haccp {

namespace {

QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

ThemeColors makeColors(bool dark)
{
    ThemeColors c;
    c.dark = dark;
    c.accent = argb(dark ? 0xFF14B8A6 : 0xFF0F766E);
    c.surface = argb(dark ? 0xFF19211F : 0xFFF4F8F6);
    c.text = argb(dark ? 0xFFE6EFEC : 0xFF14201D);
    c.muted = argb(dark ? 0xFFA3B2AD : 0xFF566460);
    c.background = argb(dark ? 0xFF0F1615 : 0xFFE2E9E5);
    c.border = argb(dark ? 0xFF2A3634 : 0xFFD2DCD8);
    c.strongBorder = argb(dark ? 0xFF3C4B47 : 0xFFAEBCB7);
    c.chip = argb(dark ? 0xFF1F2B28 : 0xFFDCE4E0);
    c.onAccent = dark ? QColor(0, 0, 0, 222) : QColor(Qt::white);
    c.error = argb(0xFFDC2626);
    c.focus = c.accent;
    c.focus.setAlphaF(dark ? 0.4f : 0.3f);
    c.snackBackground = argb(dark ? 0xFF19211F : 0xFF14201D);
    c.snackText = dark ? argb(0xFFE6EFEC) : QColor(Qt::white);
    c.snackAction = argb(0xFF14B8A6);
    c.danger = argb(dark ? 0xFFF87171 : 0xFFDC2626);
    c.warning = argb(dark ? 0xFFE67E22 : 0xFFC2410C);
    c.success = argb(dark ? 0xFF5FBF6A : 0xFF2E7D32);
    c.hover = argb(dark ? 0xFF1F2B28 : 0xFFDCE4E0);
    return c;
}

// The sheet names no colour of its own: each theme colour sits in a palette role, so a change of
// theme is one change of the application's palette. Roles Fusion draws little with carry the
// colours that have no role of their own.
QPalette makePalette(const ThemeColors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.hover);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::Highlight, c.accent);
    p.setColor(QPalette::HighlightedText, c.onAccent);
    p.setColor(QPalette::ToolTipBase, c.surface);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.muted);
    p.setColor(QPalette::Link, c.accent);
    p.setColor(QPalette::LinkVisited, c.danger);
    p.setColor(QPalette::Mid, c.border);
    p.setColor(QPalette::Dark, c.strongBorder);
    p.setColor(QPalette::Midlight, c.muted);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Shadow, c.snackBackground);
    p.setColor(QPalette::Light, c.snackText);
    p.setColor(QPalette::Disabled, QPalette::Text, c.muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
    return p;
}

// Widgets opt into the recurring shapes through their objectName or a dynamic property:
// property "card", "filled", "outlined", "muted", "danger", "title" and so on. Colours by role:
// window = page background, base = surface, alternate-base = hover, mid = border, dark = strong
// border, midlight = muted, highlight = accent, highlighted-text = on accent, link-visited =
// danger, bright-text = input error, shadow / light = snack bar background / text.
// %1, %2, %3: the muted labels', the filled buttons' and the snack bars' text sizes (fontSizeCss).
const QString kStyleSheetTemplate = QStringLiteral(R"(
QWidget { color: palette(window-text); }
QMainWindow, QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: palette(window); }
QFrame[card="true"] { background: palette(base); border: 1px solid palette(mid); border-radius: 14px; }
QLabel { background: transparent; }
QLabel[role="headline"] { font-size: 24px; font-weight: 700; }
QLabel[role="title"] { font-size: 20px; font-weight: 700; }
QLabel[role="titleMedium"] { font-size: 16px; font-weight: 700; }
QLabel[role="titleSmall"] { font-size: 14px; font-weight: 600; }
QLabel[role="muted"] { color: palette(midlight); %1; }
QLabel[role="danger"] { color: palette(link-visited); }
QFrame#appBar { background: palette(window); border-bottom: 1px solid palette(mid); }
QLabel#scaffoldTitle { color: palette(midlight); font-size: 16px; font-weight: 700; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit {
  background: palette(base); border: 1px solid palette(mid); border-radius: 10px; padding: 8px 12px; font-size: 14px;
  selection-background-color: palette(highlight); selection-color: palette(highlighted-text); }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/tema/freccia_giu.png); width: 12px; height: 12px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 28px; border: none; background: transparent; }
QAbstractSpinBox::up-button { subcontrol-position: top right; padding-top: 3px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; padding-bottom: 3px; }
QAbstractSpinBox::up-arrow { image: url(:/tema/freccia_su.png); width: 12px; height: 12px; }
QAbstractSpinBox::down-arrow { image: url(:/tema/freccia_giu.png); width: 12px; height: 12px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus { border: 2px solid palette(highlight); }
QLineEdit[error="true"] { border: 1px solid palette(bright-text); }
QPushButton { border-radius: 10px; font-size: 14px; font-weight: 600; padding: 10px 16px;
  background: transparent; color: palette(highlight); border: none; }
QPushButton:hover { background: palette(alternate-base); }
QPushButton[variant="filled"] { background: palette(highlight); color: palette(highlighted-text); padding: 12px 20px; %2; }
QPushButton[variant="filled"]:disabled { background: palette(mid); color: palette(midlight); }
QPushButton[variant="outlined"] { border: 1px solid palette(dark); padding: 10px 16px; }
QPushButton:disabled { color: palette(midlight); }
QToolButton { border: none; border-radius: 10px; padding: 6px; background: transparent; }
QToolButton:hover { background: palette(alternate-base); }
QPushButton:focus, QToolButton:focus, QFrame[card="true"]:focus { outline: none; }
QPushButton[focusTastiera="true"], QToolButton[focusTastiera="true"], QFrame[card="true"][focusTastiera="true"] {
  border: 2px solid palette(highlight); }
QPushButton[variant="filled"][focusTastiera="true"] { border: 2px solid palette(window-text); }
QToolTip { background: palette(base); color: palette(window-text); border: 1px solid palette(mid); }
QMenu { background: palette(base); border: 1px solid palette(mid); }
QMenu::item:selected { background: palette(alternate-base); }
QFrame[divider="true"] { background: palette(mid); max-height: 1px; min-height: 1px; border: none; }
QFrame[snack="true"] { background: palette(shadow); border-radius: 12px; }
QFrame[snack="true"] QLabel { color: palette(light); %3; }
QFrame[snack="true"][error="true"] { background: palette(link-visited); }
QFrame[sheet="true"] { background: palette(base); border-top-left-radius: 22px; border-top-right-radius: 22px; }
QDialog { background: palette(base); }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle { background: palette(dark); border-radius: 2px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");

const QString &styleSheetText()
{
    static const QString text = kStyleSheetTemplate.arg(fontSizeCss(12.5), fontSizeCss(14.5), fontSizeCss(13.5));
    return text;
}

AppTheme makeTheme(bool dark)
{
    AppTheme t;
    t.colors = themeColors(dark);
    t.palette = makePalette(t.colors);
    t.styleSheet = styleSheetText();
    return t;
}

} // namespace

ThemeTint::ThemeTint(const QColor &color) : m_color(color)
{
    static constexpr QColor ThemeColors::*kRoles[] = {
        &ThemeColors::text,    &ThemeColors::muted,   &ThemeColors::accent,       &ThemeColors::danger,
        &ThemeColors::warning, &ThemeColors::success, &ThemeColors::onAccent,     &ThemeColors::error,
        &ThemeColors::border,  &ThemeColors::strongBorder, &ThemeColors::focus,   &ThemeColors::surface,
        &ThemeColors::background, &ThemeColors::hover};
    const ThemeColors &now = themeColors(applicationDark());
    for (QColor ThemeColors::*role : kRoles) {
        if ((now.*role).rgba() == color.rgba()) {
            m_role = role;
            return;
        }
    }
}

ThemeTint ThemeTint::fixed(const QColor &color)
{
    ThemeTint tint(color);
    tint.m_role = nullptr;
    return tint;
}

QColor ThemeTint::in(const ThemeColors &colors) const
{
    return m_role ? colors.*m_role : m_color;
}

bool applicationDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

const ThemeColors &themeColors(bool dark)
{
    static const ThemeColors light = makeColors(false);
    static const ThemeColors darkColors = makeColors(true);
    return dark ? darkColors : light;
}

const QList<int> &themeFontIds()
{
    static const QList<int> ids = [] {
        QList<int> loaded;
        for (const char *weight : {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"}) {
            const QString path = QStringLiteral(":/fonts/theme/%1-%2.otf").arg(QLatin1String(kThemeFontFamily), QLatin1String(weight));
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0)
                qWarning().noquote() << QStringLiteral("Carattere del tema non caricato (%1): quei testi usano il carattere di ripiego")
                                            .arg(path);
            else
                loaded.append(id);
        }
        return loaded;
    }();
    return ids;
}

QString fontSizeCss(qreal px)
{
    if (px == std::round(px))
        return QStringLiteral("font-size: %1px").arg(int(px));
    // Qt 6 scales by the device pixel ratio and keeps the logical DPI at the platform's base (96 on
    // Linux and Windows); read it rather than assume it.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return QStringLiteral("font-size: %1pt").arg(px * 72.0 / dpi, 0, 'g', 6);
}

AppTheme buildLightTheme()
{
    return makeTheme(false);
}

AppTheme buildDarkTheme()
{
    return makeTheme(true);
}

namespace {

// A check box that shows the keyboard's focus ring (the mark the application's habits set, which
// the style sheet reads too): Qt's own keyboard flag stays on after a click.
bool anelloCasella(const QStyleOption *option, const QWidget *widget)
{
    return (option->state & QStyle::State_HasFocus) && qobject_cast<const QCheckBox *>(widget) && widget->hasFocus()
           && widget->property("focusTastiera").toBool();
}

// Fusion draws an unticked box in a shade of the page background, which nearly vanishes on a
// card: it is drawn here in the theme's roles instead.
class ThemeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // A 16-pixel box, with room around it for the focus ring and the gap that sets the ring off
        // from a ticked box of its own colour.
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
            return 24;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Fusion's faint focus frame on a check box: the ring below stands for it.
        if (element == PE_FrameFocusRect && qobject_cast<const QCheckBox *>(widget))
            return;
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette &pal = option->palette;
        const bool on = option->state & (State_On | State_NoChange);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!(option->state & State_Enabled))
            painter->setOpacity(0.45);
        const QRectF box = QRectF(option->rect).adjusted(4, 4, -4, -4);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(pal.color(QPalette::Highlight));
            painter->drawRoundedRect(box, 3, 3);
            QPen mark(pal.color(QPalette::HighlightedText), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
            } else {
                QPainterPath tick;
                tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
                tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
                tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
                painter->drawPath(tick);
            }
        } else {
            painter->setPen(QPen(pal.color(QPalette::Midlight), 2));
            painter->setBrush(pal.color(QPalette::Base));
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        if (anelloCasella(option, widget)) {
            painter->setPen(QPen(pal.color(QPalette::Highlight), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 6, 6);
        }
        painter->restore();
    }
};

// Qt styles a tooltip with the style sheets of the widget it describes: a label's "color: white"
// on the drawer's band made its tooltip white on the theme's near-white. A tooltip's own sheet
// comes before any it inherits, so every tooltip gets the theme's colours there. Qt sets a sheet
// of its own on the tooltip before showing it and again when it moves to another widget.
class ColoriSuggerimenti : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::StyleChange) && watched->isWidgetType()
            && watched->inherits("QTipLabel")) {
            auto *tip = static_cast<QWidget *>(watched);
            const ThemeColors &c = themeColors(isDarkContext(tip));
            const QString sheet = QStringLiteral("QToolTip { color: %1; background: %2; border: 1px solid %3; }")
                                      .arg(c.text.name(), c.surface.name(), c.border.name());
            if (tip->styleSheet() != sheet)
                tip->setStyleSheet(sheet);
        }
        return QObject::eventFilter(watched, event);
    }
};

void installThemeStyle()
{
    // Once per process: setting a style polishes every widget again.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QApplication::setStyle(new ThemeStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    qApp->installEventFilter(new ColoriSuggerimenti(qApp));
}

} // namespace

void applyApplicationTheme(const AppTheme &theme)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    applyThemeFont();
    installThemeStyle();
    QApplication::setPalette(theme.palette);
    if (app->styleSheet() != theme.styleSheet) {
        app->setStyleSheet(theme.styleSheet);
        return;
    }
    // The sheet is the same text: only the colours its roles stood for at each widget's polish
    // are old. One pass polishes every widget again (setting the sheet again would re-polish
    // once per level of nesting).
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        if (!w->testAttribute(Qt::WA_WState_Polished))
            continue;
        QStyle *style = w->style();
        style->unpolish(w);
        style->polish(w);
        w->update();
    }
}

void applyThemeFont()
{
    static_cast<void>(themeFontIds());
    if (QApplication::font().family() != QLatin1String(kThemeFontFamily)) {
        QFont font = QApplication::font();
        font.setFamily(QLatin1String(kThemeFontFamily));
        QApplication::setFont(font);
    }
}

bool isDarkContext(const QWidget *context)
{
    if (!context)
        return false;
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const QVariant fixed = w->property(kTemaScuroProperty);
        if (fixed.isValid())
            return fixed.toBool();
    }
    // The application's palette is replaced first at a change of theme, before any widget hears
    // of it, so it is right even while the change is being delivered.
    return applicationDark();
}

bool isThemeChange(const QEvent *event)
{
    return event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
}

namespace {

class ThemeFollower : public QObject {
public:
    ThemeFollower(QWidget *widget, std::function<void()> apply)
        : QObject(widget), m_widget(widget), m_apply(std::move(apply)), m_dark(isDarkContext(widget))
    {
        widget->installEventFilter(this);
    }

    // Applies `apply` now, and from now on in place of what it applied.
    void replace(std::function<void()> apply)
    {
        m_apply = std::move(apply);
        m_pending = false;
        m_dark = isDarkContext(m_widget);
        m_applying = true;
        m_apply();
        m_applying = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One change of theme reaches a widget many times over: the application's palette, then
        // every widget polished again sends its own palette change. Applying again for each one
        // rebuilt whole screens over and over. A hidden widget applies when it is next shown.
        if (isThemeChange(event) && !m_applying) {
            if (m_widget->isVisible())
                follow();
            else
                m_pending = true;
        } else if (event->type() == QEvent::Show && m_pending) {
            follow();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        m_pending = false;
        const bool dark = isDarkContext(m_widget);
        if (dark == m_dark)
            return;
        m_dark = dark;
        m_applying = true;
        m_apply();
        m_applying = false;
    }

    QWidget *m_widget;
    std::function<void()> m_apply;
    bool m_dark;
    bool m_applying = false;
    bool m_pending = false;
};

} // namespace

void onThemeChange(QWidget *widget, std::function<void()> apply)
{
    apply();
    new ThemeFollower(widget, std::move(apply));
}

void followTheme(QWidget *widget, const char *aspect, std::function<void()> apply)
{
    const QString name = QStringLiteral("followTheme:") + QLatin1String(aspect);
    const auto followers = widget->findChildren<ThemeFollower *>(name, Qt::FindDirectChildrenOnly);
    if (!followers.isEmpty()) {
        followers.first()->replace(std::move(apply));
        return;
    }
    apply();
    auto *follower = new ThemeFollower(widget, std::move(apply));
    follower->setObjectName(name);
}

void setThemeStyleSheet(QWidget *widget, std::function<QString(const ThemeColors &)> sheet)
{
    followTheme(widget, "styleSheet", [widget, sheet = std::move(sheet)] {
        const QString text = sheet(themeColors(isDarkContext(widget)));
        if (widget->styleSheet() != text)
            widget->setStyleSheet(text);
    });
}

QColor accentOf(const QWidget *context) { return themeColors(isDarkContext(context)).accent; }
QColor mutedOf(const QWidget *context) { return themeColors(isDarkContext(context)).muted; }
QColor dangerOf(const QWidget *context) { return themeColors(isDarkContext(context)).danger; }
QColor warningOf(const QWidget *context) { return themeColors(isDarkContext(context)).warning; }
QColor successOf(const QWidget *context) { return themeColors(isDarkContext(context)).success; }
QColor borderOf(const QWidget *context) { return themeColors(isDarkContext(context)).border; }
QColor bgHoverOf(const QWidget *context) { return themeColors(isDarkContext(context)).hover; }

ThemeModeController::ThemeModeController(AuthStorage &storage, QObject *parent)
    : StateHolder(parent), m_storage(storage)
{
    const QString stored = storage.darkMode();
    m_mode = stored == QLatin1String("dark")    ? ThemeMode::Dark
             : stored == QLatin1String("light") ? ThemeMode::Light
                                                : ThemeMode::System;
}

QCoro::Task<> ThemeModeController::set(ThemeMode mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        emit changed();
    }
    const QString stored = mode == ThemeMode::Dark    ? QStringLiteral("dark")
                           : mode == ThemeMode::Light ? QStringLiteral("light")
                                                      : QStringLiteral("auto");
    co_await m_storage.setDarkMode(stored);
}

} // namespace haccp
