#pragma once

#include <QPixmap>
#include <QString>

// A picture built into the program, at its own size times the scale, for a
// screen of the given density; a larger scale is drawn from the picture's
// twice-size rendering, so that it stays sharp.
QPixmap scaledPicture(const QString &path, qreal scale, qreal devicePixelRatio);
