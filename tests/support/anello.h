#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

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

// The narrowest band, on the four sides of `box` (in `image`'s coordinates), between a ring of
// `color` at its edge and the next pixel of that colour inside it (a ticked box's own fill): a
// ring that touches what it surrounds reads as part of it. -1 where a side has no ring.
inline int distaccoAnello(const QImage &image, const QRect &box, const QColor &color)
{
    const auto di = [&](QPoint p) {
        const QColor c = image.pixelColor(p);
        return c.alpha() > 200
               && std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 40;
    };
    const QPoint centre = box.center();
    const std::pair<QPoint, QPoint> lati[] = {{QPoint(box.left(), centre.y()), QPoint(1, 0)},
                                              {QPoint(box.right(), centre.y()), QPoint(-1, 0)},
                                              {QPoint(centre.x(), box.top()), QPoint(0, 1)},
                                              {QPoint(centre.x(), box.bottom()), QPoint(0, -1)}};
    int piuStretto = box.width();
    for (const auto &[da, passo] : lati) {
        QPoint p = da;
        int passi = box.width() / 2;
        if (!di(p))
            return -1;
        while (passi > 0 && di(p)) {
            p += passo;
            --passi;
        }
        int banda = 0;
        while (passi > 0 && !di(p)) {
            p += passo;
            --passi;
            ++banda;
        }
        piuStretto = std::min(piuStretto, banda);
    }
    return piuStretto;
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
