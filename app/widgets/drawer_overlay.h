#pragma once

#include "widgets/modal_overlay.h"

#include <QPointer>

namespace haccp {

// A navigation drawer over `host`: a dimmed backdrop and a panel from the left edge.
class DrawerOverlay : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kWidth = 304;

    DrawerOverlay(QWidget *host, QWidget *panel);
    [[nodiscard]] bool isOpen() const { return isVisible(); }
    void open();
    // Closes it; a back or a tap on the backdrop does the same.
    Q_INVOKABLE void dismiss() override;
    [[nodiscard]] QWidget *panel() const { return m_panel; }

    // The drawer that holds `inside`, or none.
    [[nodiscard]] static DrawerOverlay *of(const QWidget *inside);

protected:
    void place() override;

private:
    QPointer<QWidget> m_panel;
};

} // namespace haccp
