#include "core/platform/system_scheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QTimer>

namespace haccp {

PlatformSystemScheme::PlatformSystemScheme(QObject *parent) : SystemScheme(parent), m_dark(readPlatform())
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

bool PlatformSystemScheme::readPlatform()
{
#ifdef Q_OS_WIN
    QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
#else
    if (!qGuiApp)
        return false;
    // The application's palette is the theme it chose: look at the platform's beneath it, then
    // put the application's back.
    const bool replaced = QCoreApplication::testAttribute(Qt::AA_SetPalette);
    const QPalette ours = QGuiApplication::palette();
    if (replaced) {
        QPalette none = ours;
        none.setResolveMask(0);
        QGuiApplication::setPalette(none);
    }
    const QPalette platform = QGuiApplication::palette();
    if (replaced)
        QGuiApplication::setPalette(ours);
    return platform.color(QPalette::Window).lightness() < platform.color(QPalette::WindowText).lightness();
#endif
}

void PlatformSystemScheme::refresh()
{
    m_refreshQueued = false;
    const bool dark = readPlatform();
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

bool PlatformSystemScheme::eventFilter(QObject *watched, QEvent *event)
{
    // The platform sends one to every window: read once, after they all had it.
    if (event->type() == QEvent::ThemeChange && !m_refreshQueued) {
        m_refreshQueued = true;
        QTimer::singleShot(0, this, &PlatformSystemScheme::refresh);
    }
    return SystemScheme::eventFilter(watched, event);
}

} // namespace haccp
