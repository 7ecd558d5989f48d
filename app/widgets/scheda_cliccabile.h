#pragma once

#include <QFrame>

#include <functional>

namespace haccp {

// A card that reacts to a click anywhere on it: a left click released inside runs `onTap`, and so
// do Enter and Space when it has the keyboard focus (shown by a ring). With one the cursor is a
// hand; without one the card is still and takes no focus.
class SchedaCliccabile : public QFrame {
public:
    explicit SchedaCliccabile(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onTap;
};

} // namespace haccp
