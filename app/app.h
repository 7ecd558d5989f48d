#pragma once

#include "core/router/shell_services.h"

#include <QPointer>
#include <QWidget>

namespace haccp {

class AppRouter;
class StateScope;

// The application root: the router's pages with the shell, the themes and the tour layer above.
// The shared objects that pages look up (router, hidden entries, guides, tour, snack bars) are
// placed on `window`, so sheets and dialogs over it find them too.
class HaccpApp : public QWidget {
    Q_OBJECT
public:
    HaccpApp(StateScope &scope, ShellServices &services, QWidget *window, QWidget *parent = nullptr);
    ~HaccpApp() override;

    [[nodiscard]] AppRouter &router() const;
    // The theme in force: the user's choice, or the system's in automatic mode.
    [[nodiscard]] bool temaScuro() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();

    StateScope &m_scope;
    QPointer<AppRouter> m_router;
    QWidget *m_tour;
    QList<QPointer<QObject>> m_owned;
};

// The session services of a device store alone: the stored user, sign-out, and no backend. Stands
// in until the sign-in controller and the backend facade provide them.
class StoreShellServices : public ShellServices {
    Q_OBJECT
public:
    explicit StoreShellServices(StateScope &scope, QObject *parent = nullptr);

    [[nodiscard]] std::optional<User> user() const override;
    [[nodiscard]] int envTick() const override { return 0; }
    [[nodiscard]] std::optional<qint64> currentEnvId() const override;
    [[nodiscard]] bool ambienteScelto() const override { return m_ambienteScelto; }
    void setAmbienteScelto(bool value) override;
    [[nodiscard]] int sessionGeneration() const override { return m_generation; }
    QCoro::Task<> refreshMe() override;
    QCoro::Task<> logout() override;
    QCoro::Task<QStringList> moduliEVoci() override;
    QCoro::Task<> salvaVociNascoste(QStringList keys) override;
    QCoro::Task<QStringList> guidePubblicate() override;
    [[nodiscard]] QString errMessage(std::exception_ptr error) const override;

private:
    StateScope &m_scope;
    bool m_ambienteScelto = false;
    int m_generation = 0;
};

} // namespace haccp
