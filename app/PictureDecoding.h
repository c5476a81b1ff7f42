#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

#include <memory>

class QThread;

// A picture built into the program that starts decoding on a worker thread
// as this object is made, so that the window sets up its controls and loads
// its fonts meanwhile. Only the picture's own pixels are decoded early: they
// are what a screen of density 1 shows at scale 1, the usual case. Any other
// density or scale is drawn on the caller's thread, as scaledPicture() draws
// it. The worker is done once the picture is taken, or else when this
// object goes. Made and used on the window's thread.
class PictureDecoding {
public:
    PictureDecoding(const QString &path, qreal devicePixelRatio);
    ~PictureDecoding();
    PictureDecoding(const PictureDecoding &) = delete;
    PictureDecoding &operator=(const PictureDecoding &) = delete;

    // What scaledPicture(path, scale, devicePixelRatio) gives, pixel for
    // pixel (a null pixmap for a picture that cannot be read). The first
    // call waits for the worker and takes its pixels; later ones draw the
    // picture afresh.
    QPixmap scaledPixmap(qreal scale);

private:
    // The worker's own pixels, once it is done.
    QImage takeOwnPixels();

    QString path_;
    qreal devicePixelRatio_;
    // Only at density 1, until its pixels are taken.
    std::unique_ptr<QThread> worker_;
    // Written by the worker, read once it is done.
    QImage ownPixels_;
};
