#include "FakeBoard.h"
#include "Form1.h"
#include "PressPattern.h"
#include "StatusTexts.h"
#include "WindowDriving.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int presses = 1000;

// Peak resident memory, for the log only.
QByteArray peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed();
    }
    return "unknown";
}

} // namespace

// A thousand presses queued faster than the window takes them, with a
// short pause so that the test waits for the window, not for the clock.
// It runs under both event dispatchers: Qt's own delivers the queued
// clicks nested inside each other, GLib's one after another.
class TestLoad : public QObject {
    Q_OBJECT

private slots:
    void thousandQueuedPressesArriveCompleteAndInOrder();
};

void TestLoad::thousandQueuedPressesArriveCompleteAndInOrder()
{
    FakeBoard board;
    Form1 window(nullptr, 2ms);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    clickConnection(&window, QStringLiteral("127.0.0.1"), board.port());
    // A busy machine may answer after the click's settle time.
    QTRY_COMPARE(statusOf(&window), status::ok);

    const QByteArray expected = PressPattern().queue(&window, presses);
    qInfo("peak memory before the presses: %s", peakMemory().constData());
    QCoreApplication::processEvents();
    qInfo("peak memory after the presses: %s", peakMemory().constData());

    QVERIFY(board.waitForBytes(expected.size(), 30s));
    QCOMPARE(board.received().size(), expected.size());
    QCOMPARE(board.received(), expected);
    QCOMPARE(statusOf(&window), status::ok);
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"
