#pragma once

#include <QRegularExpression>
#include <QString>

namespace haccp {

// The first word of a person's name, surrounding white space removed; empty for no name.
[[nodiscard]] inline QString primoNome(const QString &name)
{
    const QString trimmed = name.trimmed();
    const qsizetype blank = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    return blank < 0 ? trimmed : trimmed.left(blank);
}

} // namespace haccp
