#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace haccp {

// A turning arc, shown while something runs. Hidden until started.
class Rotella : public QWidget {
    Q_OBJECT
public:
    Rotella(int size, QColor color, QWidget *parent = nullptr);
    void setRunning(bool running);
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation *m_turn;
};

} // namespace haccp
