#pragma once

#include <QString>
#include <optional>

namespace haccp {

// The text of a temperature limit: "—" for none, and for the ±999 the backend uses for "no limit".
[[nodiscard]] QString limiteTemperatura(std::optional<double> limit);

} // namespace haccp
