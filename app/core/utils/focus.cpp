#include "core/utils/focus.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace haccp {

namespace {

void clearNow()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

} // namespace

void releaseFocus()
{
    clearNow();
    if (auto *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { clearNow(); });
}

} // namespace haccp
