#include "core/utils/async.h"

#include <QDebug>

namespace haccp {

void spawn(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("UNCAUGHT: %1\n(nessuno stack disponibile)")
                                        .arg(describeException(std::current_exception()));
        }
    }(std::move(task));
}

} // namespace haccp
