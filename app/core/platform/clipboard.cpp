/*
 * Puts text on the application's clipboard, doing nothing when none is available.
 */
#include "core/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace haccp {

void SystemClipboard::setText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace haccp
