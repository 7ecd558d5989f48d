#pragma once

#include "core/state/state.h"

#include <QStringList>
#include <optional>

class QWidget;

namespace haccp {

class ShellServices;

// The venue's list of areas hidden from the navigation bar ("nascosti"), loaded for the signed-in
// user and the current environment; reloaded at each change of user, environment tick, current
// environment or session, and on demand after a save.
class ModuliProvider : public StateHolder {
    Q_OBJECT
public:
    explicit ModuliProvider(ShellServices &services, QObject *parent = nullptr);

    // The one placed on the window that holds `context`, or none.
    [[nodiscard]] static ModuliProvider *of(const QWidget *context);

    // The list in force: the last one loaded (empty before any load or when signed out).
    [[nodiscard]] QStringList nascosti() const;
    [[nodiscard]] bool hasValue() const { return m_loader.hasData(); }
    [[nodiscard]] bool isLoading() const { return m_loader.isLoading(); }
    [[nodiscard]] bool voceNascosta(const QString &chiave) const { return nascosti().contains(chiave); }

    void reload() { m_loader.reload(); }
    QCoro::Task<> reloadAndWait() { return m_loader.reloadAndWait(); }

private:
    struct Key {
        std::optional<qint64> userId;
        int envTick = 0;
        std::optional<qint64> envId;
        int generation = 0;
        bool operator==(const Key &) const = default;
    };
    [[nodiscard]] Key currentKey() const;
    void follow();
    void followNow();

    ShellServices &m_services;
    Loader<QStringList> m_loader;
    Key m_key;
    bool m_followPending = false;
};

} // namespace haccp
