#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace haccp {

class RigaErrore;
class Rotella;
class StateScope;
struct Campo;

// "/registrazione": a new venue signs itself up with its first user, who is then signed in and
// goes to "/home", where the router's rules lead on (the welcome wizard for a new manager).
class RegistrazioneScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 420;
    static constexpr int kMinPassword = 8;

    explicit RegistrazioneScreen(QWidget *parent = nullptr);
    ~RegistrazioneScreen() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    // The privacy page of the stored server: its address with one trailing "/" removed.
    [[nodiscard]] static QString privacyAddress(const QString &serverBase);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    bool validate();
    QCoro::Task<> registra();
    void togglePassword();
    void openPrivacy();

    QPointer<StateScope> m_scope;
    struct Fields;
    std::unique_ptr<Fields> m_fields;
    QAction *m_eye;
    RigaErrore *m_error;
    QPushButton *m_crea;
    Rotella *m_spinner;
    QLabel *m_privacy;
    QPushButton *m_login;

    bool m_passwordHidden = true;
    bool m_busy = false;
    std::optional<QString> m_errorText;
};

} // namespace haccp
