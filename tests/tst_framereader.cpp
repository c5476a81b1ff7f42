/*
 * Checks how FrameReader cuts a byte stream into two-byte commands, led by 10, and runs of skipped
 * bytes. Each row gives the reads as chunks; the test feeds them in order to one reader, writes
 * every returned frame as text and compares the list, then compares the bytes still pending. Rows
 * differ mainly in where the reads split and where stray bytes fall.
 */
#include "FrameReader.h"

#include <QTest>

class TestFrameReader : public QObject {
    Q_OBJECT

private slots:
    void cutsTheStreamIntoCommands_data();
    void cutsTheStreamIntoCommands();
};

namespace {

// A view, not a copy: the array must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> asBytes(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

QString hex(const std::vector<std::uint8_t> &bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))
            .toHex(' '));
}

} // namespace

void TestFrameReader::cutsTheStreamIntoCommands_data()
{
    // Chunks as the reads deliver them; frames as "command 10 03" or
    // "skipped 20 05"; what is left of an unfinished command.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("pending");

    // The length is given because a QByteArray made from a plain literal ends at the first zero
    // byte, which would cut off down to the lone 10.
    const QByteArray on("\x10\x03", 2);
    const QByteArray off("\x10\x00", 2);

    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{} << "";
    QTest::newRow("one command") << QList<QByteArray>{on} << QStringList{"command 10 03"} << "";
    QTest::newRow("two in one read")
        << QList<QByteArray>{on + off} << QStringList{"command 10 03", "command 10 00"} << "";
    QTest::newRow("split across reads")
        << QList<QByteArray>{"\x10", QByteArray("\x00", 1)} << QStringList{"command 10 00"} << "";
    // Each read ends one byte into a command, so the reader must carry the 10 over twice: 10, then
    // 03 10, then 00.
    QTest::newRow("split off by one")
        << QList<QByteArray>{"\x10", QByteArray("\x03\x10", 2), QByteArray("\x00", 1)}
        << QStringList{"command 10 03", "command 10 00"} << "";
    QTest::newRow("empty read between")
        << QList<QByteArray>{"\x10", "", "\x03"} << QStringList{"command 10 03"} << "";
    QTest::newRow("other LED value")
        << QList<QByteArray>{"\x10\xff"} << QStringList{"command 10 ff"} << "";
    // After a lead byte the next byte is taken as the value whatever it is, so 10 10 is one
    // command and leaves nothing pending.
    QTest::newRow("lead byte as value")
        << QList<QByteArray>{"\x10\x10"} << QStringList{"command 10 10"} << "";
    QTest::newRow("lead byte as value, then a stray byte")
        << QList<QByteArray>{"\x10\x10\x03"} << QStringList{"command 10 10", "skipped 03"} << "";
    QTest::newRow("stray byte before commands")
        << QList<QByteArray>{QByteArray("\x55\x10\x03\x10\x00\x10\x03", 7)}
        << QStringList{"skipped 55", "command 10 03", "command 10 00", "command 10 03"} << "";
    QTest::newRow("stray bytes between commands")
        << QList<QByteArray>{on + "\x20\x05\x07" + off}
        << QStringList{"command 10 03", "skipped 20 05 07", "command 10 00"} << "";
    QTest::newRow("stray bytes after commands")
        << QList<QByteArray>{on + "\x20\x21"} << QStringList{"command 10 03", "skipped 20 21"}
        << "";
    // Stray bytes are handed out with the read that brought them, not held to join a longer run:
    // 20 21 and 22 stay two frames.
    QTest::newRow("stray run across reads, one frame a read")
        << QList<QByteArray>{"\x20\x21", "\x22" + on}
        << QStringList{"skipped 20 21", "skipped 22", "command 10 03"} << "";
    QTest::newRow("a lone lead byte at the end")
        << QList<QByteArray>{on + "\x10"} << QStringList{"command 10 03"} << "10";
    QTest::newRow("a lone lead byte after stray bytes")
        << QList<QByteArray>{"\x20\x10"} << QStringList{"skipped 20"} << "10";
    QTest::newRow("a lead byte only") << QList<QByteArray>{"\x10"} << QStringList{} << "10";
}

void TestFrameReader::cutsTheStreamIntoCommands()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, frames);
    QFETCH(QString, pending);

    // One reader serves all chunks of a row, since an unfinished command must survive from one
    // feed() to the next.
    FrameReader reader;
    QStringList seen;
    for (const QByteArray &chunk : chunks) {
        for (const Frame &frame : reader.feed(asBytes(chunk))) {
            const QString kind
                = frame.isCommand() ? QStringLiteral("command ") : QStringLiteral("skipped ");
            seen.append(kind + hex(frame.bytes));
        }
    }
    QCOMPARE(seen, frames);
    QCOMPARE(hex(reader.pending()), pending);
}

QTEST_APPLESS_MAIN(TestFrameReader)
#include "tst_framereader.moc"
