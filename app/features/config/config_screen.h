#pragma once

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace haccp {

class StateScope;

// "/config": the venue's configuration, one panel per tab; "Posta" only for the platform
// administrator. The tabs are rebuilt only when their number changes, so the chosen one stays.
class ConfigScreen : public QWidget {
    Q_OBJECT
public:
    explicit ConfigScreen(QWidget *parent = nullptr);

    [[nodiscard]] QTabBar *tabs() const { return m_tabs; }
    [[nodiscard]] QStackedWidget *pages() const { return m_pages; }

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void build();
    void reloadCurrent();

    QPointer<StateScope> m_scope;
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    QToolButton *m_log;
    int m_count = 0;
};

} // namespace haccp
