#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

class QScrollArea;
class QStackedWidget;
class QTabBar;
class QPushButton;

namespace haccp {

class StateScope;
struct Environment;
struct User;

// "/admin": the platform administrator's environments and users, in two tabs ("Ambienti",
// "Utenti"), each with its editor in a bottom sheet.
class AdminScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminScreen(QWidget *parent = nullptr);
    ~AdminScreen() override;

    // A temporary password: three groups of four characters of an alphabet without look-alikes
    // (no 0, 1, i, l, o, I, O), joined by "-", from the system's secure generator.
    [[nodiscard]] static QString generaPassword();
    static inline const QString kAlfabeto = QStringLiteral("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");

    [[nodiscard]] int currentTab() const;

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void renderEnvs();
    void renderUsers();
    void renderFab();
    void reloadCurrent();
    QCoro::Task<> apriEnvEditor(const Environment *env);
    QCoro::Task<> apriUserEditor(const User *user);
    QCoro::Task<> entra(qint64 id, QString name);

    QPointer<StateScope> m_scope;
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    QScrollArea *m_envsScroll;
    QScrollArea *m_usersScroll;
    QPushButton *m_fab;
};

} // namespace haccp
