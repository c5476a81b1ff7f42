#include "ScaledPicture.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>

namespace {

// "board.jpg" is rendered twice as large beside it, as "board@2x.jpg".
QString twiceSizeOf(const QString &path)
{
    const QFileInfo file(path);
    const QString twice
        = file.path() + u'/' + file.completeBaseName() + QStringLiteral("@2x.") + file.suffix();
    return QFileInfo::exists(twice) ? twice : path;
}

} // namespace

// At its own size, QIcon picks the rendering for the screen's density; it
// never enlarges one, so a larger scale is drawn here from the twice-size
// rendering.
QPixmap scaledPicture(const QString &path, qreal scale, qreal devicePixelRatio)
{
    const QSize size = QImageReader(path).size();
    if (scale == 1)
        return QIcon(path).pixmap(size, devicePixelRatio);
    const QSize pixels = (QSizeF(size) * scale * devicePixelRatio).toSize();
    QImage image
        = QImage(twiceSizeOf(path)).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}
