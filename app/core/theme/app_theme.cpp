#include "core/theme/app_theme.h"

#include "core/auth/auth_storage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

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

QString css(const QColor &c)
{
    return c.alpha() == 255 ? c.name(QColor::HexRgb)
                            : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette makePalette(const ThemeColors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.chip);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::Highlight, c.accent);
    p.setColor(QPalette::HighlightedText, c.onAccent);
    p.setColor(QPalette::ToolTipBase, c.surface);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.muted);
    p.setColor(QPalette::Link, c.accent);
    p.setColor(QPalette::Mid, c.border);
    p.setColor(QPalette::Dark, c.strongBorder);
    p.setColor(QPalette::Disabled, QPalette::Text, c.muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
    return p;
}

// Widgets opt into the recurring shapes through their objectName or a dynamic property:
// property "card", "filled", "outlined", "muted", "danger", "title" and so on.
QString makeStyleSheet(const ThemeColors &c)
{
    QString s = QStringLiteral(R"(
* { font-family: "Inter"; }
QWidget { color: %TEXT%; }
QMainWindow, QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: %BG%; }
QFrame[card="true"] { background: %SURFACE%; border: 1px solid %BORDER%; border-radius: 14px; }
QLabel { background: transparent; }
QLabel[role="headline"] { font-size: 24px; font-weight: 700; }
QLabel[role="title"] { font-size: 20px; font-weight: 700; }
QLabel[role="titleMedium"] { font-size: 16px; font-weight: 700; }
QLabel[role="titleSmall"] { font-size: 14px; font-weight: 600; }
QLabel[role="muted"] { color: %MUTED%; font-size: 12.5px; }
QLabel[role="danger"] { color: %DANGER%; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit {
  background: %SURFACE%; border: 1px solid %BORDER%; border-radius: 10px; padding: 8px 12px; font-size: 14px;
  selection-background-color: %FOCUS%; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus { border: 2px solid %ACCENT%; }
QLineEdit[error="true"] { border: 1px solid %ERROR%; }
QPushButton { border-radius: 10px; font-size: 14px; font-weight: 600; padding: 10px 16px;
  background: transparent; color: %ACCENT%; border: none; }
QPushButton:hover { background: %HOVER%; }
QPushButton[variant="filled"] { background: %ACCENT%; color: %ONACCENT%; padding: 12px 20px; font-size: 14.5px; }
QPushButton[variant="filled"]:disabled { background: %BORDER%; color: %MUTED%; }
QPushButton[variant="outlined"] { border: 1px solid %STRONG%; padding: 10px 16px; }
QPushButton:disabled { color: %MUTED%; }
QToolButton { border: none; border-radius: 10px; padding: 6px; background: transparent; }
QToolButton:hover { background: %HOVER%; }
QPushButton:focus, QToolButton:focus, QFrame[card="true"]:focus { outline: none; border: 2px solid %ACCENT%; }
QPushButton[variant="filled"]:focus { outline: none; border: 2px solid %TEXT%; }
QToolTip { background: %SURFACE%; color: %TEXT%; border: 1px solid %BORDER%; }
QMenu { background: %SURFACE%; border: 1px solid %BORDER%; }
QMenu::item:selected { background: %HOVER%; }
QFrame[divider="true"] { background: %BORDER%; max-height: 1px; min-height: 1px; border: none; }
QFrame[snack="true"] { background: %SNACKBG%; border-radius: 12px; }
QFrame[snack="true"] QLabel { color: %SNACKTEXT%; font-size: 13.5px; }
QFrame[snack="true"][error="true"] { background: %DANGER%; }
QFrame[sheet="true"] { background: %SURFACE%; border-top-left-radius: 22px; border-top-right-radius: 22px; }
QDialog { background: %SURFACE%; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle { background: %STRONG%; border-radius: 2px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    const std::pair<const char *, QColor> roles[] = {
        {"%TEXT%", c.text},     {"%BG%", c.background},         {"%SURFACE%", c.surface},
        {"%BORDER%", c.border}, {"%MUTED%", c.muted},           {"%DANGER%", c.danger},
        {"%FOCUS%", c.focus},   {"%ACCENT%", c.accent},         {"%ERROR%", c.error},
        {"%HOVER%", c.hover},   {"%ONACCENT%", c.onAccent},     {"%STRONG%", c.strongBorder},
        {"%SNACKBG%", c.snackBackground}, {"%SNACKTEXT%", c.snackText},
    };
    for (const auto &[key, color] : roles)
        s.replace(QLatin1String(key), css(color));
    return s;
}

AppTheme makeTheme(bool dark)
{
    AppTheme t;
    t.colors = themeColors(dark);
    t.palette = makePalette(t.colors);
    t.styleSheet = makeStyleSheet(t.colors);
    return t;
}

} // namespace

const ThemeColors &themeColors(bool dark)
{
    static const ThemeColors light = makeColors(false);
    static const ThemeColors darkColors = makeColors(true);
    return dark ? darkColors : light;
}

AppTheme buildLightTheme()
{
    return makeTheme(false);
}

AppTheme buildDarkTheme()
{
    return makeTheme(true);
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
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One change of theme reaches a widget many times over: the application's palette, then
        // every style sheet polished again (the application's and those the colours just applied
        // set below it) sends its own palette change. Applying again for each one rebuilt whole
        // screens over and over, which held the new theme off the window for seconds.
        if (isThemeChange(event) && !m_applying) {
            const bool dark = isDarkContext(m_widget);
            if (dark != m_dark) {
                m_dark = dark;
                m_applying = true;
                m_apply();
                m_applying = false;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    std::function<void()> m_apply;
    bool m_dark;
    bool m_applying = false;
};

} // namespace

void onThemeChange(QWidget *widget, std::function<void()> apply)
{
    apply();
    new ThemeFollower(widget, std::move(apply));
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
