#pragma once

#include <QFrame>

#include <functional>

namespace haccp {

// A card that reacts to a click anywhere on it: a left click released inside runs `onTap`. With
// one the cursor is a hand; without one the card is still.
class SchedaCliccabile : public QFrame {
public:
    explicit SchedaCliccabile(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

} // namespace haccp
