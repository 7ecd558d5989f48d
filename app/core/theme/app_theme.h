#pragma once

#include "core/state/state.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <functional>
#include <qcorotask.h>

class QEvent;
class QWidget;

namespace haccp {

class AuthStorage;

// The colours of one theme variant.
struct ThemeColors {
    bool dark = false;
    QColor accent;
    QColor surface;
    QColor text;
    QColor muted;
    QColor background;
    QColor border;
    QColor strongBorder;
    QColor chip;
    QColor onAccent;
    QColor error;
    QColor focus;
    QColor snackBackground;
    QColor snackText;
    QColor snackAction;
    QColor danger;
    QColor warning;
    QColor success;
    QColor hover;
};

struct AppTheme {
    ThemeColors colors;
    QPalette palette;
    QString styleSheet;
};

// A colour handed over as one of the theme's (accentOf(this), a ThemeColors member) stands for its
// role: read in another theme, it is that theme's colour of the role. Any other colour (a fixed
// red, white on a photo) stays itself. The role is the one the colour has in the theme in force
// when the tint is made; the order text, muted, accent, danger, … settles colours two roles share.
class ThemeTint {
public:
    // Not explicit: any colour given where a tint is taken is one.
    ThemeTint(const QColor &color);
    // `color` itself in every theme, even when it is one of the theme's (white on a photo is the
    // light theme's colour on the accent).
    [[nodiscard]] static ThemeTint fixed(const QColor &color);
    [[nodiscard]] QColor in(const ThemeColors &colors) const;

private:
    QColor m_color;
    QColor ThemeColors::*m_role = nullptr;
};

[[nodiscard]] AppTheme buildLightTheme();
[[nodiscard]] AppTheme buildDarkTheme();
[[nodiscard]] const ThemeColors &themeColors(bool dark);

// The theme's font family, compiled into the program (core/theme's resources).
inline constexpr auto kThemeFontFamily = "Inter";
// The application font ids of the theme's weights, registered from the program's resources at the
// first call; a weight that does not load is said once in the log and its texts take the fallback.
[[nodiscard]] const QList<int> &themeFontIds();
// "font-size: …" for `px` logical pixels in a form style sheets keep: they read px as whole numbers
// and drop the rule otherwise, so a size with a fraction goes in points at the screen's logical DPI.
[[nodiscard]] QString fontSizeCss(qreal px);

// Whether the application's palette, the theme in force for everything that fixes none, is dark.
[[nodiscard]] bool applicationDark();
// The theme in force where `context` is shown: the nearest widget above that fixes one (property
// kTemaScuroProperty, as the start-up page does), otherwise the application's palette. Never the
// widget's own palette, which a style sheet of the widget may have set.
inline constexpr auto kTemaScuroProperty = "temaScuro";
[[nodiscard]] bool isDarkContext(const QWidget *context);
// A change of theme reaches widgets as one of these events (the application's palette is already
// the new one by then).
[[nodiscard]] bool isThemeChange(const QEvent *event);
// Runs `apply` now and again at every change of theme that reaches `widget`, for as long as it
// lives: colours a widget takes from the theme are applied here, never only at construction.
void onThemeChange(QWidget *widget, std::function<void()> apply);
// The same for one aspect of `widget` (its style sheet, its icon) that its state may change too: a
// later call for the same aspect replaces what the earlier one applied, rather than adding to it.
void followTheme(QWidget *widget, const char *aspect, std::function<void()> apply);
// Sets on `widget` the style sheet `sheet` writes from the colours of the theme in force where it
// is shown, and writes it again at every change of theme; a later call replaces it. For sheets
// whose colours have no palette role (success, warning, tints with an opacity): the others name
// the role, `palette(midlight)`, and follow by themselves.
void setThemeStyleSheet(QWidget *widget, std::function<QString(const ThemeColors &)> sheet);

// Semantic colours for the theme in force where `context` is shown.
[[nodiscard]] QColor accentOf(const QWidget *context);
[[nodiscard]] QColor mutedOf(const QWidget *context);
[[nodiscard]] QColor dangerOf(const QWidget *context);
[[nodiscard]] QColor warningOf(const QWidget *context);
[[nodiscard]] QColor successOf(const QWidget *context);
[[nodiscard]] QColor borderOf(const QWidget *context);
[[nodiscard]] QColor bgHoverOf(const QWidget *context);

enum class ThemeMode { Light, Dark, System };

// The user's choice of light, dark or automatic theme, kept in the device store.
class ThemeModeController : public StateHolder {
    Q_OBJECT
public:
    explicit ThemeModeController(AuthStorage &storage, QObject *parent = nullptr);
    [[nodiscard]] ThemeMode mode() const { return m_mode; }
    // Takes effect at once; completes when the store has it.
    QCoro::Task<> set(ThemeMode mode);

private:
    AuthStorage &m_storage;
    ThemeMode m_mode;
};

} // namespace haccp
