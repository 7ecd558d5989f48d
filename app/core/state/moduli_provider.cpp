#include "core/state/moduli_provider.h"

#include "core/router/shell_services.h"
#include "core/router/window_lookup.h"

#include <QTimer>

namespace haccp {

ModuliProvider::ModuliProvider(ShellServices &services, QObject *parent)
    : StateHolder(parent), m_services(services)
{
    setObjectName(QStringLiteral("moduliProvider"));
    m_loader.setFetch([this]() -> QCoro::Task<QStringList> {
        const Key key = currentKey();
        if (!key.userId || !key.envId)
            co_return QStringList();
        co_return co_await m_services.moduliEVoci();
    });
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    connect(&services, &ShellServices::authChanged, this, &ModuliProvider::follow);
    connect(&services, &ShellServices::sessionChanged, this, &ModuliProvider::follow);
    m_key = currentKey();
    m_loader.reload();
}

ModuliProvider *ModuliProvider::of(const QWidget *context)
{
    return findAbove<ModuliProvider>(context);
}

ModuliProvider::Key ModuliProvider::currentKey() const
{
    const auto user = m_services.user();
    return Key{user ? std::optional<qint64>(user->id) : std::nullopt, m_services.envTick(),
               m_services.currentEnvId(), m_services.sessionGeneration()};
}

void ModuliProvider::follow()
{
    // Signed out or without a venue nothing is asked: the list empties at once.
    const Key key = currentKey();
    if (!key.userId || !key.envId)
        return followNow();
    // Entering a venue changes the environment, the session and the tick one after the other:
    // one load for all of them.
    if (m_followPending)
        return;
    m_followPending = true;
    QTimer::singleShot(0, this, [this] {
        m_followPending = false;
        followNow();
    });
}

void ModuliProvider::followNow()
{
    const Key key = currentKey();
    if (key == m_key)
        return;
    m_key = key;
    m_loader.reload();
}

QStringList ModuliProvider::nascosti() const
{
    // Signed out: nothing is hidden, whatever was loaded before.
    if (!m_key.userId || !m_key.envId)
        return {};
    return m_loader.data().value_or(QStringList());
}

} // namespace haccp
