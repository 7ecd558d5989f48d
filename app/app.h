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

} // namespace haccp
