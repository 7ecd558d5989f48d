#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;

namespace haccp {

class StateScope;
struct Campo;

// "/cambia-password": a user who entered with the provisional password received by mail chooses
// one of their own, or signs out. The router keeps the user here until the password is chosen.
class CambiaPasswordScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 460;
    static constexpr int kMinPassword = 8;

    explicit CambiaPasswordScreen(QWidget *parent = nullptr);
    ~CambiaPasswordScreen() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    // The first failing check of the three fields, in their order; none when all pass.
    [[nodiscard]] static std::optional<QString> controlla(const QString &mail, const QString &nuova, const QString &ripeti);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    QCoro::Task<> salva();
    QCoro::Task<> esci();

    QPointer<StateScope> m_scope;
    struct Fields;
    std::unique_ptr<Fields> m_fields;
    QLabel *m_title;
    QLabel *m_error;
    QPushButton *m_salva;
    QPushButton *m_esci;
    bool m_busy = false;
    std::optional<QString> m_errorText;
};

} // namespace haccp
