#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace haccp {

// A small turning progress ring, shown while something runs. Hidden while stopped.
class Rotella : public QWidget {
    Q_OBJECT
public:
    // `stroke` 0: a ninth of the size. An invalid `color`: the theme's accent, read when painted.
    Rotella(int size, QColor color, QWidget *parent = nullptr, qreal stroke = 0);
    void setRunning(bool running);
    [[nodiscard]] bool isRunning() const;
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    qreal m_stroke;
    QVariantAnimation *m_turn;
};

} // namespace haccp
