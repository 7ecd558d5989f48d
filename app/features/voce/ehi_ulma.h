#pragma once

#include "core/state/state.h"

#include <functional>
#include <qcorotask.h>

namespace haccp {

// The hands-free wake-word listener. It never runs on this platform: it never listens and never
// calls its wake callback.
class EhiUlma : public StateHolder {
    Q_OBJECT
public:
    [[nodiscard]] static EhiUlma &istanza();

    [[nodiscard]] bool inAscolto() const { return false; }
    void setAlRisveglio(std::function<void()> callback) { m_alRisveglio = std::move(callback); }
    QCoro::Task<> inizia() { co_return; }
    void pausa() {}
    void riprendi() {}

private:
    EhiUlma() = default;
    std::function<void()> m_alRisveglio;
};

} // namespace haccp
