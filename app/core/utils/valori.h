#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace haccp {

// A typed number: trimmed, "," as ".", none when it does not read or is not finite ("inf",
// "nan", "1e999" are no temperature, and their JSON would be null).
[[nodiscard]] std::optional<double> leggiValore(const QString &text);
// The sign toggle of a number field: drops a leading "-", otherwise puts one in front.
[[nodiscard]] QString cambiaSegno(const QString &text);
// The text form of an id that may arrive as a number or as text: 7 and "7" give "7".
[[nodiscard]] QString testoId(const QJsonValue &value);

} // namespace haccp
