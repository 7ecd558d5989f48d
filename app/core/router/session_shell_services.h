/*
 * Answers the router, the shell and its pages from one StateScope held by reference, so that scope
 * must outlive this object. All twelve pure operations of ShellServices are overridden here, and
 * the two notification hooks keep their do-nothing defaults.
 */
#pragma once

#include "core/router/shell_services.h"

namespace haccp {

class StateScope;

// The shell's services over the sign-in controller, the session and the backend facade.
class SessionShellServices : public ShellServices {
    Q_OBJECT
public:
    static constexpr int kGuideTimeoutMs = 8000;

    explicit SessionShellServices(StateScope &scope, QObject *parent = nullptr);

    [[nodiscard]] std::optional<User> user() const override;
    [[nodiscard]] int envTick() const override;
    [[nodiscard]] std::optional<qint64> currentEnvId() const override;
    [[nodiscard]] bool ambienteScelto() const override;
    void setAmbienteScelto(bool value) override;
    [[nodiscard]] int sessionGeneration() const override;
    QCoro::Task<> refreshMe() override;
    QCoro::Task<> logout() override;
    QCoro::Task<QStringList> moduliEVoci() override;
    QCoro::Task<> salvaVociNascoste(QStringList keys) override;
    QCoro::Task<QStringList> guidePubblicate() override;
    [[nodiscard]] QString errMessage(std::exception_ptr error) const override;

private:
    QCoro::Task<QStringList> fetchGuide();

    // A reference member, so it is bound once in the constructor and never reseated.
    StateScope &m_scope;
};

} // namespace haccp
