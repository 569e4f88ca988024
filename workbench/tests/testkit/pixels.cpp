/*
 * Grabs a widget into a 32-bit RGB picture and searches it for exact colour matches, either in a
 * small square around one point or counted over a clipped rectangle.
 */
#include "pixels.h"

#include <QPoint>
#include <QWidget>

QImage Shot(QWidget& widget) {
    // With one fixed pixel format, two pixels of the same colour give equal QColor values,
    // whatever format grab delivered.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool ColourNear(const QImage& img, int x, int y, const QColor& c, int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(x + dx, y + dy);
            // Points off the picture are skipped: a probe at corner (0, 0) with radius 1 looks at
            // only four pixels.
            if (img.rect().contains(p) && img.pixelColor(p) == c) return true;
        }
    return false;
}

int CountColour(const QImage& img, const QRect& area, const QColor& c) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == c;
    return n;
}
