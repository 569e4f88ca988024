#include "diagramexport.h"

#include <QDir>
#include <QPainter>
#include <QSaveFile>

QImage FramedDiagramPicture(const QImage& picture) {
    QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const int W = img.width();
    const int H = img.height();
    QPainter p(&img);
    // A 3-pixel white pen centred on the path (0,0)-(W,0)-(W,H)-(0,H): two
    // rows and columns of it fall inside at the top and left, one at the
    // right and bottom.
    p.fillRect(0, 0, W, 2, Qt::white);
    p.fillRect(0, 0, 2, H, Qt::white);
    p.fillRect(W - 1, 0, 1, H, Qt::white);
    p.fillRect(0, H - 1, W, 1, Qt::white);
    // Then a 1-pixel black outline on the outermost pixels.
    p.fillRect(0, 0, W, 1, Qt::black);
    p.fillRect(0, 0, 1, H, Qt::black);
    p.fillRect(W - 1, 0, 1, H, Qt::black);
    p.fillRect(0, H - 1, W, 1, Qt::black);
    return img;
}

bool SaveDiagramBitmap(const QImage& picture, const QString& fileName, QString& error) {
    const QImage framed = FramedDiagramPicture(picture);
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || !framed.save(&out, "BMP") || !out.commit()) {
        error = QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(fileName), out.errorString());
        return false;
    }
    return true;
}
