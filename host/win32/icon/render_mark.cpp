// Draws the application's mark (the login screen's symbol) as square PNG files, one per size,
// for the Windows program icon. Built and run by scripts/make-host-icon.sh.
#include "widgets/brand_wordmark.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        haccp::BrandSymbol mark(size);
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        if (!image.save(folder + QStringLiteral("/mark-%1.png").arg(size)))
            return 1;
    }
    return 0;
}
