#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// The last lines of the diagnostic log (with a filter, only the lines that contain it); no lines
// when the file is absent. Throws when it cannot be read.
[[nodiscard]] QStringList leggiRigheLog(const QString &path, const std::optional<QString> &filtro, int quante = 500);
// The query of the mail link: subject and body, each percent-encoded as a URI component.
[[nodiscard]] QString mailtoQuery(const QString &subject, const QString &body);
// A long log goes by the clipboard; the mail then carries a hint instead.
[[nodiscard]] QString corpoMailLog(const QString &testo);

// The NIIMBOT lines of agent.log, and all of it; each completes when its dialog closes.
QCoro::Task<> showNiimbotLogDialog(QWidget *context);
QCoro::Task<> showAppLogDialog(QWidget *context);

} // namespace haccp
