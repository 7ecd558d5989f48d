#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class ApiClient;

// Push notifications. Windows has no push channel: nothing registers and there is never a device
// token, so every step completes at once and contacts nobody.
class NotifichePush {
public:
    static NotifichePush &istanza();

    QCoro::Task<> avvia();
    QCoro::Task<> riprova();
    // Called by sign-out, which waits for it; never fails.
    QCoro::Task<> esci(ApiClient &client);

    [[nodiscard]] bool avviato() const { return m_avviato; }

private:
    NotifichePush() = default;

    bool m_avviato = false;
    std::optional<QString> m_deviceToken;
};

} // namespace haccp
