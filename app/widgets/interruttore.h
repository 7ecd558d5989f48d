#pragma once

#include <QCheckBox>

namespace haccp {

// An on/off switch: a track with a thumb at the right of its text (when it has one). It is a check
// box in everything but its look, so the forms that hold one read and set it as such.
class Interruttore : public QCheckBox {
    Q_OBJECT
public:
    explicit Interruttore(const QString &text = {}, QWidget *parent = nullptr);
    explicit Interruttore(QWidget *parent) : Interruttore(QString(), parent) {}

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Where the track is drawn, in the switch's own coordinates.
    [[nodiscard]] QRect trackRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;
};

} // namespace haccp
