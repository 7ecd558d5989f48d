#pragma once

#include "core/router/window_lookup.h"
#include "core/utils/focus.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace haccp {

// A panel over the whole of `host` on a dimmed backdrop: it follows the host's size, and a tap on
// the backdrop or Escape dismisses it.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    virtual void dismiss() = 0;
    // Opening remembers where the focus was, to give it back on closing.
    void setVisible(bool visible) override;
    // A form opened beneath it meanwhile: its field, rather than the control that opened the
    // overlay, gets the focus when it closes.
    void fuocoAllaChiusura(QWidget *campo) { m_fuocoDopo = campo; }

protected:
    explicit ModalOverlay(QWidget *host);
    void setPanel(QWidget *panel) { m_panel = panel; }
    // Lays the overlay and its panel out over the host.
    virtual void place() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Tab and Shift+Tab cycle among the overlay's own widgets: the page behind is out of reach.
    bool focusNextPrevChild(bool next) override;

    QWidget *m_host;

private:
    void restoreFocus();

    QPointer<QWidget> m_panel;
    // Where the focus was when the overlay opened: where it goes back when it closes.
    FuocoPrima m_focusPrima;
    QPointer<QWidget> m_fuocoDopo;
};

// Escape anywhere in `window` dismisses its topmost open overlay (sheet or drawer), wherever the
// focus is; dialogs close on Escape by themselves.
void escapeClosesOverlays(QWidget *window);

} // namespace haccp
