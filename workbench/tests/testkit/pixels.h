#pragma once
// Looking at pictures of widgets in the workbench tests.
#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

// The widget as it is drawn, in a format whose pixels compare exactly.
QImage Shot(QWidget& widget);
// True when some pixel within radius of (x, y) has exactly colour c.
bool ColourNear(const QImage& img, int x, int y, const QColor& c, int radius = 1);
// How many pixels of the area (clipped to the picture) have exactly colour c.
int CountColour(const QImage& img, const QRect& area, const QColor& c);
