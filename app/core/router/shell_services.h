#pragma once

#include "models/user.h"

#include <QObject>
#include <QStringList>
#include <exception>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// What the router, the shell and its pages need from the session and the backend: the sign-in
// state, the few operations they start, and the failure sentence. The application supplies the
// real one over the sign-in controller and the backend facade; tests supply a fake.
class ShellServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The one placed on the window that holds `context`, or none.
    [[nodiscard]] static ShellServices *of(const QWidget *context);

    // Sign-in state.
    [[nodiscard]] virtual std::optional<User> user() const = 0;
    [[nodiscard]] virtual int envTick() const = 0;
    [[nodiscard]] virtual std::optional<qint64> currentEnvId() const = 0;
    [[nodiscard]] virtual bool ambienteScelto() const = 0;
    virtual void setAmbienteScelto(bool value) = 0;
    // Grows with every new session (a new session means a new backend facade).
    [[nodiscard]] virtual int sessionGeneration() const = 0;

    // Reloads the signed-in user from the server; handles its own failures.
    virtual QCoro::Task<> refreshMe() = 0;
    // Signs out; never fails.
    virtual QCoro::Task<> logout() = 0;
    // The venue's hidden navigation entries ("nascosti", each as text).
    virtual QCoro::Task<QStringList> moduliEVoci() = 0;
    // Replaces the venue's hidden navigation entries.
    virtual QCoro::Task<> salvaVociNascoste(QStringList keys) = 0;
    // Keys of the published video guides; an empty list on any failure, never an error.
    virtual QCoro::Task<QStringList> guidePubblicate() = 0;
    // The sentence shown to the user for a failure.
    [[nodiscard]] virtual QString errMessage(std::exception_ptr error) const = 0;

    // Push-notification hooks; they do nothing on this platform.
    virtual QCoro::Task<> avviaNotifiche() { co_return; }
    virtual QCoro::Task<> riprovaNotifiche() { co_return; }

signals:
    // The user, the environment tick, the current environment or the choice of environment changed.
    void authChanged();
    // A new session began.
    void sessionChanged();
    // The server rejected the stored token.
    void sessioneScaduta();
};

} // namespace haccp
