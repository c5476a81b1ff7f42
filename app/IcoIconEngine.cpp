/*
 * The constructor reads only the file's directory, which is enough to answer availableSizes() and
 * isNull(). Painting, pixmaps and actual sizes go through images(), which makes a QIcon of the
 * file at the first such call and keeps it. A file that cannot be opened or has a short header
 * gives no sizes, so the icon counts as null.
 */
#include "IcoIconEngine.h"

#include <QFile>
#include <QtEndian>

namespace {

// The file's directory: a 6-byte header whose last word counts the
// images, then 16 bytes an image, whose first two give its width and
// height (0 meaning 256).
QList<QSize> sizesInDirectory(const QString &fileName)
{
    constexpr qsizetype headerSize = 6;
    constexpr qsizetype entrySize = 16;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(headerSize);
    if (header.size() < headerSize)
        return {};
    // Low byte first: bytes 03 00 mean 3 images, so up to 48 bytes of entries follow.
    const int count = qFromLittleEndian<quint16>(header.constData() + 4);
    const QByteArray entries = file.read(count * entrySize);
    QList<QSize> sizes;
    // Takes whole entries only: if the file ends after 40 bytes of them, two are used.
    for (qsizetype at = 0; at + entrySize <= entries.size(); at += entrySize) {
        const auto side = [&entries, at](int offset) {
            // Without quint8, a side of 128 would turn negative where char is signed.
            const int value = quint8(entries[at + offset]);
            return value == 0 ? 256 : value;
        };
        const QSize size(side(0), side(1));
        // Several images may share one size, which is listed once.
        if (!sizes.contains(size))
            sizes.append(size);
    }
    return sizes;
}

} // namespace

IcoIconEngine::IcoIconEngine(const QString &fileName)
    : fileName_(fileName), sizes_(sizesInDirectory(fileName))
{
}

void IcoIconEngine::paint(
    QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    images().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize IcoIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return images().actualSize(size, mode, state);
}

QPixmap IcoIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return images().pixmap(size, mode, state);
}

QPixmap IcoIconEngine::scaledPixmap(
    const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    return images().pixmap(size, scale, mode, state);
}

// As a QIcon of the file gives them: those of the normal, unchecked icon.
QList<QSize> IcoIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    if (mode != QIcon::Normal || state != QIcon::Off)
        return {};
    return sizes_;
}

bool IcoIconEngine::isNull()
{
    return sizes_.isEmpty();
}

QString IcoIconEngine::key() const
{
    return QStringLiteral("IcoIconEngine");
}

QIconEngine *IcoIconEngine::clone() const
{
    // The copy reads the directory again and loads its own images when first needed.
    return new IcoIconEngine(fileName_);
}

const QIcon &IcoIconEngine::images()
{
    if (!images_)
        images_ = QIcon(fileName_);
    return *images_;
}
