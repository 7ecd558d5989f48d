#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace haccp::test {

// Pixels of `color` within `edge` pixels of the border of `image` (the whole image when `edge` is
// 0): there only a focus ring draws.
inline int pixelDiAnello(const QImage &image, const QColor &color, int edge = 3)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (edge > 0 && x >= edge && y >= edge && x < image.width() - edge && y < image.height() - edge)
                continue;
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200
                && std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 40)
                ++found;
        }
    }
    return found;
}

inline int pixelDiAnello(QWidget *w, const QColor &color)
{
    return pixelDiAnello(w->grab().toImage(), color);
}

// The same, of `w` as its window shows it: whatever lies over it hides its ring.
inline int pixelDiAnelloVisto(QWidget *w, const QColor &color)
{
    QWidget *window = w->window();
    return pixelDiAnello(window->grab(QRect(w->mapTo(window, QPoint(0, 0)), w->size())).toImage(), color);
}

} // namespace haccp::test
