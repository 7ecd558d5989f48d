#pragma once

#include <QComboBox>
#include <QWheelEvent>

namespace haccp {

// A drop-down on a page that scrolls: the wheel passing over it scrolls the page, and turns the
// choice only once the drop-down has the focus, so no value changes under a passing pointer.
class TendinaFerma : public QComboBox {
public:
    explicit TendinaFerma(QWidget *parent = nullptr) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

} // namespace haccp
