#include "PictureDecoding.h"

#include "ScaledPicture.h"

#include <QImageReader>
#include <QThread>

// Under Wine, the Windows build crashed now and then where a thread of the
// standard library read the picture, and did not end once closed where the
// worker was the first to load the JPEG plugin. So the worker is a QThread,
// which Qt sets up itself, and the plugin is loaded here, on the window's
// thread, before the worker starts.
PictureDecoding::PictureDecoding(const QString &path, qreal devicePixelRatio)
    : path_(path), devicePixelRatio_(devicePixelRatio)
{
    if (devicePixelRatio != 1)
        return;
    QImageReader(path).canRead(); // Loads the plugin of its format.
    worker_.reset(QThread::create([this] { ownPixels_ = QImage(path_); }));
    worker_->start();
}

PictureDecoding::~PictureDecoding()
{
    takeOwnPixels();
}

// At scale 1 and density 1, QIcon would hand back the picture's own pixels,
// which the worker has decoded; the pixmap is made here, as pixmaps belong
// to the window's thread.
QPixmap PictureDecoding::scaledPixmap(qreal scale)
{
    if (!worker_)
        return scaledPicture(path_, scale, devicePixelRatio_);
    QImage ownPixels = takeOwnPixels();
    if (scale != 1)
        return scaledPicture(path_, scale, devicePixelRatio_);
    return QPixmap::fromImage(std::move(ownPixels));
}

QImage PictureDecoding::takeOwnPixels()
{
    if (!worker_)
        return {};
    worker_->wait();
    worker_.reset();
    return std::move(ownPixels_);
}
