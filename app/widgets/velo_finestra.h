#pragma once

#include <QWidget>

namespace haccp {

// A dimmed cover over all that `window` shows, following its size: what stands on it (a spinner,
// a sentence) is what the window offers until it goes. It is made hidden; the class built on it
// calls copri() once its own parts are in place.
class VeloFinestra : public QWidget {
public:
    explicit VeloFinestra(QWidget *window);

protected:
    // Shows the cover over everything the window holds and takes the keyboard's focus, so that
    // what is typed reaches no control beneath.
    void copri();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace haccp
