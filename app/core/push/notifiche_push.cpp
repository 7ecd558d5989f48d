/*
 * Keeps push notifications as a process-wide singleton that only tracks a started flag. Every step
 * finishes at once, and signing out also drops the device token.
 */
#include "core/push/notifiche_push.h"

namespace haccp {

NotifichePush &NotifichePush::istanza()
{
    static NotifichePush instance;
    return instance;
}

QCoro::Task<> NotifichePush::avvia()
{
    m_avviato = true;
    co_return;
}

QCoro::Task<> NotifichePush::riprova()
{
    m_avviato = false;
    co_await avvia();
}

QCoro::Task<> NotifichePush::esci(ApiClient &client)
{
    Q_UNUSED(client);
    m_avviato = false;
    m_deviceToken.reset();
    co_return;
}

} // namespace haccp
