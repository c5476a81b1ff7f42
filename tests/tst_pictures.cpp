/*
 * Checks the embedded JPEGs and the icon file by reading them straight from Qt's resources, then
 * checks what a Form1 window makes of them. The window tests each build their own Form1 on a
 * RecordingSocket, so they share no state. The last test draws one picture through PictureDecoding
 * and through scaledPicture and requires equal results. main doubles the scale factor for the
 * whole process before the application exists, and the high-density test depends on that.
 */
#include "Form1.h"
#include "PictureDecoding.h"
#include "RecordingSocket.h"
#include "ScaledPicture.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <memory>

// The pictures built into the program, and the window on a screen at twice
// the usual density, where the twice-size renderings serve.
class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void picturesAreJpegsOfTheirSize_data();
    void picturesAreJpegsOfTheirSize();
    void iconHoldsItsFifteenImages();
    void windowIconOffersEverySize();
    void highDensityScreenGetsTheLargerRenderings();
    void earlyDecodingDrawsWhatScaledPictureDraws_data();
    void earlyDecodingDrawsWhatScaledPictureDraws();
};

void TestPictures::picturesAreJpegsOfTheirSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    // Sizes are those of the plain file; the "@2x" file must be exactly double, so 449x270 becomes
    // 898x540.
    QTest::newRow("photograph") << "board" << QSize(449, 270);
    QTest::newRow("connection") << "connection" << QSize(34, 32);
    QTest::newRow("lamp, lit") << "lamp-on" << QSize(29, 26);
    QTest::newRow("lamp, green") << "lamp-green" << QSize(31, 26);
}

void TestPictures::picturesAreJpegsOfTheirSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    for (const auto &[suffix, scale] : {std::pair{"", 1}, std::pair{"@2x", 2}}) {
        QImageReader reader(QStringLiteral(":/assets/%1%2.jpg").arg(name, QLatin1String(suffix)));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), size * scale);
        QVERIFY(!image.isGrayscale());
        // JPEG has no transparency, so the background must be in the picture itself; the threshold
        // of 240 instead of 255 leaves room for lossy compression.
        QVERIFY2(image.pixelColor(0, 0).lightness() > 240, "drawn on white");
    }
}

// Reads the icon's directory: one entry per image, each with its width,
// height and bits per pixel.
void TestPictures::iconHoldsItsFifteenImages()
{
    QFile file(QStringLiteral(":/assets/korvane-ethernet.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The header takes six bytes, and both word(2) and word(4) read inside it.
    QVERIFY(data.size() > 6);
    const auto word
        = [&data](qsizetype at) { return qFromLittleEndian<quint16>(data.constData() + at); };
    QCOMPARE(word(2), quint16(1)); // an icon, not a cursor
    const int count = word(4);

    QStringList images;
    for (int i = 0; i < count; ++i) {
        // Entries of 16 bytes follow the header, so the third one (i = 2) starts at 6 + 32 = 38.
        const qsizetype entry = 6 + 16 * i;
        // One byte cannot hold 256, so the format writes it as 0. The cast to quint8 matters where
        // char is signed: 128 would otherwise read as -128.
        const int width = quint8(data[entry]) == 0 ? 256 : quint8(data[entry]);
        const int height = quint8(data[entry + 1]) == 0 ? 256 : quint8(data[entry + 1]);
        images.append(QStringLiteral("%1x%2x%3").arg(width).arg(height).arg(word(entry + 6)));
    }
    // Both lists are sorted as text, so the order inside the file is free, while a missing, extra
    // or duplicate image still fails the comparison.
    images.sort();
    QStringList expected;
    // Four sizes at two depths give 8 entries, and the seven 32-bit sizes below bring them to 15.
    for (int size : {16, 24, 32, 48}) {
        expected.append(QStringLiteral("%1x%1x4").arg(size));
        expected.append(QStringLiteral("%1x%1x8").arg(size));
    }
    for (int size : {16, 24, 32, 48, 64, 72, 128})
        expected.append(QStringLiteral("%1x%1x32").arg(size));
    expected.sort();
    QCOMPARE(images, expected);
}

void TestPictures::windowIconOffersEverySize()
{
    Form1 window(std::make_unique<RecordingSocket>());
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 64, 72, 128})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

void TestPictures::highDensityScreenGetsTheLargerRenderings()
{
    Form1 window(std::make_unique<RecordingSocket>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Holds through the factor set in main; checked first, because the pixel sizes below assume
    // it.
    QCOMPARE(window.devicePixelRatio(), 2);

    const QPixmap photograph = window.findChild<QLabel *>(QStringLiteral("Image1"))->pixmap();
    QCOMPARE(photograph.size(), QSize(898, 540));
    QCOMPARE(photograph.deviceIndependentSize().toSize(), QSize(449, 270));

    const auto *button = window.findChild<QToolButton *>(QStringLiteral("Command1"));
    QCOMPARE(button->iconSize(), QSize(34, 32));
    // QIcon does not enlarge a pixmap to meet a request, so 68x64 shows that a rendering at least
    // that large is present.
    QCOMPARE(button->icon().pixmap(QSize(34, 32), 2.0).size(), QSize(68, 64));
}

void TestPictures::earlyDecodingDrawsWhatScaledPictureDraws_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<qreal>("devicePixelRatio");
    const QString photograph = QStringLiteral(":/assets/board.jpg");
    const QString unreadable = QStringLiteral(":/assets/no-such-picture.jpg");
    QTest::newRow("own size, density 1") << photograph << 1.0 << 1.0;
    QTest::newRow("larger font, density 1") << photograph << 1.25 << 1.0;
    QTest::newRow("own size, density 2") << photograph << 1.0 << 2.0;
    QTest::newRow("unreadable, own size") << unreadable << 1.0 << 1.0;
    QTest::newRow("unreadable, larger font") << unreadable << 2.0 << 1.0;
}

void TestPictures::earlyDecodingDrawsWhatScaledPictureDraws()
{
    QFETCH(QString, path);
    QFETCH(qreal, scale);
    QFETCH(qreal, devicePixelRatio);
    PictureDecoding decoding(path, devicePixelRatio);
    const QPixmap early = decoding.scaledPixmap(scale);
    const QPixmap drawn = scaledPicture(path, scale, devicePixelRatio);
    // A path that cannot be read must give the same outcome both ways, whether null or not.
    QCOMPARE(early.isNull(), drawn.isNull());
    // Compared separately, since image equality below concerns the pixels and not the ratio.
    QCOMPARE(early.devicePixelRatio(), drawn.devicePixelRatio());
    QCOMPARE(early.toImage(), drawn.toImage());
}

int main(int argc, char *argv[])
{
    // Qt reads this variable while the application object is constructed, so setting it later
    // would have no effect.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestPictures test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pictures.moc"
