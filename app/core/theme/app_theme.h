#pragma once

#include "core/state/state.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <qcorotask.h>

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

[[nodiscard]] AppTheme buildLightTheme();
[[nodiscard]] AppTheme buildDarkTheme();
[[nodiscard]] const ThemeColors &themeColors(bool dark);

// Semantic colours for the theme in force where `context` is shown (dark or light by its palette).
[[nodiscard]] bool isDarkContext(const QWidget *context);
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
