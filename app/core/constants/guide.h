#pragma once

#include <QStringList>

namespace haccp {

// Slugs of the video guides, in the order the guide list shows them.
[[nodiscard]] const QStringList &guideSlugs();

} // namespace haccp
