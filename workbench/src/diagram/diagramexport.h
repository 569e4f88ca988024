// The saved picture of the diagram: the panel's composed image with a
// white and a black outline, written as a Windows bitmap.
#pragma once

#include <QImage>
#include <QString>

// A copy of picture with the frame drawn on its edges.
QImage FramedDiagramPicture(const QImage& picture);

// Writes the framed picture as BMP; false with error set when it fails.
bool SaveDiagramBitmap(const QImage& picture, const QString& fileName, QString& error);
