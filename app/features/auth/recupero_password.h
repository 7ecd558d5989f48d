#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace haccp {

class Rotella;
class StateScope;
struct Campo;

// Opens the password-reset sheet over the window of `context`, starting from `email`, and
// completes when it is closed.
QCoro::Task<> mostraRecuperoPassword(QWidget *context, QString email);

// The sheet's content: the e-mail step asks the backend to mail a six-digit code, the code step
// sets the new password with it. Every problem shows in its message box, never as a snack bar.
class Recupero : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;
    static constexpr int kMinPassword = 8;

    Recupero(StateScope *scope, const QString &email, QWidget *opener, QWidget *parent = nullptr);

    [[nodiscard]] bool codeStep() const { return m_codeStep; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString message() const { return m_message; }

    // The whole address rule of the sheet: trimmed, something "@" something "." two letters.
    [[nodiscard]] static bool indirizzoValido(const QString &email);

private:
    QCoro::Task<> chiediCodice();
    QCoro::Task<> rifai();
    void tornaAllEmail();
    void setMessage(const QString &message);
    void render();

    QPointer<StateScope> m_scope;
    QPointer<QWidget> m_opener;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLineEdit *m_email;
    QWidget *m_codeBox;
    QLineEdit *m_code;
    QWidget *m_passwordBox;
    QLineEdit *m_password;
    QWidget *m_messageBox;
    QLabel *m_messageText;
    QPushButton *m_send;
    Rotella *m_spinner;
    QPushButton *m_back;

    bool m_busy = false;
    bool m_codeStep = false;
    QString m_message;
};

} // namespace haccp
