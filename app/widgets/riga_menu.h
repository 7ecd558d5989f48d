#pragma once

#include <QColor>
#include <QFrame>

#include <functional>

namespace haccp {

// A row of a drawer or a menu that runs `action`: a click released on it, or Return, Enter or
// Space while it has the focus. Tab reaches it, and the Up and Down arrows go from row to row of
// the same drawer or sheet; the ring is drawn while the keyboard is in use. Without an action it
// is a still row that takes no focus.
class RigaMenu : public QFrame {
public:
    RigaMenu(std::function<void()> action, QWidget *parent);

    // The ring's colour (white over a coloured band) and corner radius.
    void setAnello(const QColor &color, qreal radius);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void vaiA(bool next);

    std::function<void()> m_action;
    QColor m_anello;
    qreal m_raggio = 12;
};

} // namespace haccp
