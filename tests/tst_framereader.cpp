#include "FrameReader.h"

#include <QTest>

class TestFrameReader : public QObject {
    Q_OBJECT

private slots:
    void cutsTheStreamIntoFrames_data();
    void cutsTheStreamIntoFrames();
};

void TestFrameReader::cutsTheStreamIntoFrames_data()
{
    // Chunks as the reads deliver them; frames as "command 10 03" or
    // "malformed 20 03"; what is left of an unfinished frame.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QByteArray>("pending");

    const QByteArray on("\x10\x03", 2);
    const QByteArray off("\x10\x00", 2);

    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{} << QByteArray();
    QTest::newRow("one command") << QList<QByteArray>{on} << QStringList{"command 10 03"}
                                 << QByteArray();
    QTest::newRow("two in one read")
        << QList<QByteArray>{on + off} << QStringList{"command 10 03", "command 10 00"}
        << QByteArray();
    QTest::newRow("split across reads") << QList<QByteArray>{"\x10", QByteArray("\x00", 1)}
                                        << QStringList{"command 10 00"} << QByteArray();
    QTest::newRow("split off by one")
        << QList<QByteArray>{"\x10", QByteArray("\x03\x10", 2), QByteArray("\x00", 1)}
        << QStringList{"command 10 03", "command 10 00"} << QByteArray();
    QTest::newRow("empty read between")
        << QList<QByteArray>{"\x10", "", "\x03"} << QStringList{"command 10 03"} << QByteArray();
    QTest::newRow("other LED value")
        << QList<QByteArray>{"\x10\xff"} << QStringList{"command 10 ff"} << QByteArray();
    QTest::newRow("malformed skipped")
        << QList<QByteArray>{QByteArray("\x20\x03", 2) + on}
        << QStringList{"malformed 20 03", "command 10 03"} << QByteArray();
    QTest::newRow("lead byte as value")
        << QList<QByteArray>{"\x10\x10"} << QStringList{"command 10 10"} << QByteArray();
    QTest::newRow("trailing half")
        << QList<QByteArray>{on + "\x10"} << QStringList{"command 10 03"} << QByteArray("\x10");
    QTest::newRow("half only") << QList<QByteArray>{"\x10"} << QStringList{} << QByteArray("\x10");
}

void TestFrameReader::cutsTheStreamIntoFrames()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, frames);
    QFETCH(QByteArray, pending);

    FrameReader reader;
    QStringList seen;
    for (const QByteArray &chunk : chunks) {
        for (const Frame &frame : reader.feed(chunk)) {
            const QString kind
                = frame.isCommand() ? QStringLiteral("command ") : QStringLiteral("malformed ");
            seen.append(kind + QString::fromLatin1(frame.bytes.toHex(' ')));
        }
    }
    QCOMPARE(seen, frames);
    QCOMPARE(reader.pending(), pending);
}

QTEST_APPLESS_MAIN(TestFrameReader)
#include "tst_framereader.moc"
