#pragma once

#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

class QScrollArea;

namespace haccp {

class StateScope;
struct User;

// "/admin/users": the people of the current venue. The manager invites one by e-mail, adds one
// by hand with a password, and edits the employees.
class AdminUsersScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminUsersScreen(QWidget *parent = nullptr);
    ~AdminUsersScreen() override;

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    QCoro::Task<> apri(QWidget *sheet);

    QPointer<StateScope> m_scope;
    QScrollArea *m_scroll;
};

} // namespace haccp
