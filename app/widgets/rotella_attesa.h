#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace haccp {

// A small turning arc shown in place of a button's content or a photo while something runs.
class RotellaAttesa : public QWidget {
    Q_OBJECT
public:
    // An invalid colour follows the accent of the theme in force.
    explicit RotellaAttesa(int size = 20, QColor color = {}, QWidget *parent = nullptr);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation *m_turn;
};

} // namespace haccp
