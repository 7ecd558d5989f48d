#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace haccp {

// One video guide of the catalogue: its file name on the server, title, one-line description and
// icon (a Material icon name).
struct GuidaVideo {
    QString slug;
    QString titolo;
    QString descrizione;
    QString icona;
};

// The catalogue, in the order the guide list shows it.
[[nodiscard]] const QList<GuidaVideo> &guideVideo();
// The guide with that slug, or none.
[[nodiscard]] const GuidaVideo *guidaVideo(const QString &slug);
// Slugs of the video guides, in the order the guide list shows them.
[[nodiscard]] const QStringList &guideSlugs();

} // namespace haccp
