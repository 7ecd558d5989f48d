#pragma once

#include <QPointer>
#include <QWidget>

namespace haccp {

// A navigation drawer over `host`: a dimmed backdrop and a panel from the left edge.
class DrawerOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 304;

    DrawerOverlay(QWidget *host, QWidget *panel);
    [[nodiscard]] bool isOpen() const { return isVisible(); }
    void open();
    // Closes it; a back or a tap on the backdrop does the same.
    Q_INVOKABLE void dismiss();
    [[nodiscard]] QWidget *panel() const { return m_panel; }

    // The drawer that holds `inside`, or none.
    [[nodiscard]] static DrawerOverlay *of(const QWidget *inside);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void place();
    QWidget *m_host;
    QPointer<QWidget> m_panel;
};

} // namespace haccp
