#pragma once

#include <QPointer>
#include <QWidget>

namespace haccp {

// Keeps one child at most 760 logical pixels wide, centred, as tall as the space given: long
// lines stay readable on a wide window.
class Leggibile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;

    explicit Leggibile(QWidget *child, QWidget *parent = nullptr);
    [[nodiscard]] QWidget *child() const { return m_child; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QPointer<QWidget> m_child;
};

} // namespace haccp
