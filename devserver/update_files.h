#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace devserver {

// A ZIP archive holding these files under exactly these names (tests write hostile ones too).
QByteArray zipArchive(const QList<QPair<QString, QByteArray>> &files);

} // namespace devserver
