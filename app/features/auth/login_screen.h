#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace haccp {

class GoogleLoopback;
class RigaErrore;
class StateScope;

// The screen of a signed-out user ("/login"): e-mail and password, Google through the system
// browser and a one-shot server on 127.0.0.1, the password reset, the privacy page and, behind
// seven taps on the logo, the backend's address of this device. It never decides where a
// signed-in user goes: it goes to "/home" and the router's rules lead on.
//
// It reaches the application's state through the window it is placed in.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogoTaps = 7;
    static constexpr int kMaxCardWidth = 420;

    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

    [[nodiscard]] bool googleBusy() const { return m_googleBusy; }
    [[nodiscard]] bool serverFieldShown() const { return m_serverShown; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();
    void render();
    [[nodiscard]] bool loading() const;
    bool validate();
    QCoro::Task<> submit();
    QCoro::Task<> loginWithGoogle();
    QCoro::Task<> loginWithGoogleDesktop(QString base);
    void initDeepLinks();
    void handleDeepLink(const QUrl &link);
    void logoTapped();
    void togglePassword();
    void renderEye();
    void restyle();
    void openPrivacy();
    void goHome();
    void dropPendingGoogle();

    QPointer<StateScope> m_scope;
    QWidget *m_logo;
    QLineEdit *m_email;
    QLabel *m_emailError;
    QLineEdit *m_password;
    QLabel *m_passwordError;
    QAction *m_eye;
    RigaErrore *m_error;
    QPushButton *m_entra;
    QWidget *m_entraSpinner;
    QPushButton *m_google;
    QPushButton *m_dimenticata;
    QWidget *m_serverBox;
    QLineEdit *m_server;
    QPushButton *m_privacy;

    std::optional<bool> m_styledDark;
    bool m_passwordHidden = true;
    bool m_serverShown = false;
    int m_logoTaps = 0;
    bool m_googleBusy = false;
    // The address is being saved before a password sign-in starts.
    bool m_submitting = false;
    // The Google sign-in started here that is waiting for its result.
    QPointer<GoogleLoopback> m_pendingGoogle;
};

} // namespace haccp
