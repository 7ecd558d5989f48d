#pragma once

#include "core/router/shell_services.h"

namespace haccp::test {

// Session services in memory: the test sets the state and sees the calls.
class FakeShellServices final : public ShellServices {
    Q_OBJECT
public:
    using ShellServices::ShellServices;

    std::optional<User> signedIn;
    int tick = 0;
    std::optional<qint64> envId = 1;
    bool scelto = false;
    int generation = 0;
    QStringList nascosti;
    QStringList guide;
    // Saves wait for releaseSaves() while this is set; fail with this text when it is not empty.
    bool holdSaves = false;
    QString saveError;
    QList<QStringList> saved;
    int refreshCalls = 0;
    int logoutCalls = 0;
    int moduliCalls = 0;

    [[nodiscard]] std::optional<User> user() const override { return signedIn; }
    [[nodiscard]] int envTick() const override { return tick; }
    [[nodiscard]] std::optional<qint64> currentEnvId() const override { return envId; }
    [[nodiscard]] bool ambienteScelto() const override { return scelto; }
    void setAmbienteScelto(bool value) override;
    [[nodiscard]] int sessionGeneration() const override { return generation; }
    QCoro::Task<> refreshMe() override;
    QCoro::Task<> logout() override;
    QCoro::Task<QStringList> moduliEVoci() override;
    QCoro::Task<> salvaVociNascoste(QStringList keys) override;
    QCoro::Task<QStringList> guidePubblicate() override;
    [[nodiscard]] QString errMessage(std::exception_ptr error) const override;

    void signIn(const User &user);
    void releaseSaves() { emit savesReleased(); }
    void changed() { emit authChanged(); }

signals:
    void savesReleased();
};

[[nodiscard]] User makeUser(const QString &role, qint64 id = 7);

} // namespace haccp::test
