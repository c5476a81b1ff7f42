#include "Form1.h"
#include "HoldingBridge.h"
#include "OrderedInputApplication.h"
#include "RecordingSocket.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)

// A key typed into one box before a click on another lands in the first,
// while the accessibility bridge holds keys, also inside an LED press.
class TestInputOrder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyLandsWhereItWasTyped_data();
    void keyLandsWhereItWasTyped();
    void inputForAWidgetDeletedMeanwhileIsDropped();
    void waitForAKeptKeyEndsOnATimerOfTheLongestHold();
    // Last: it runs the application's event loop to its end.
    void quitDuringTheWaitForAHeldKeyEndsTheProgram();

private:
    QLineEdit *box(const char *name) const { return window->findChild<QLineEdit *>(name); }

    WindowFixture window;
};

void TestInputOrder::init()
{
    QVERIFY(window.open(std::make_unique<RecordingSocket>(), 20ms));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestInputOrder::cleanup()
{
    window.reset();
}

void TestInputOrder::keyLandsWhereItWasTyped_data()
{
    QTest::addColumn<std::optional<std::chrono::milliseconds>>("hold");
    QTest::addColumn<bool>("insideAnLedPress");
    QTest::addColumn<QString>("address");

    using Hold = std::optional<std::chrono::milliseconds>;
    QTest::newRow("held briefly") << Hold(0ms) << false << "7192.168.0.3";
    QTest::newRow("held as long as the bridge may") << Hold(100ms) << false << "7192.168.0.3";
    QTest::newRow("held, inside an LED press") << Hold(50ms) << true << "7192.168.0.3";
    // The click waits a moment for a key that never comes back, then goes.
    QTest::newRow("kept by the screen reader") << Hold() << false << "192.168.0.3";
}

void TestInputOrder::keyLandsWhereItWasTyped()
{
    QFETCH(std::optional<std::chrono::milliseconds>, hold);
    QFETCH(bool, insideAnLedPress);
    QFETCH(QString, address);

    HoldingBridge bridge(hold);
    qApp->installEventFilter(&bridge);
    QLineEdit *const addressBox = box("Text1");
    QLineEdit *const portBox = box("Text4");
    const auto typeThenClickAway = [=] {
        QTest::mouseClick(addressBox, Qt::LeftButton, {}, QPoint(2, addressBox->height() / 2));
        addressBox->home(false);
        QTest::keyClick(addressBox, Qt::Key_7);
        QTest::mouseClick(portBox, Qt::LeftButton);
    };
    if (insideAnLedPress) {
        // Runs in the events that the press lets run after its command.
        QTest::mouseClick(window->findChild<QAbstractButton *>("Command1"), Qt::LeftButton);
        QTimer::singleShot(0, window.get(), typeThenClickAway);
        QTest::mouseClick(window->findChild<QAbstractButton *>("Command3"), Qt::LeftButton);
    } else {
        typeThenClickAway();
    }
    qApp->removeEventFilter(&bridge);

    QCOMPARE(addressBox->text(), address);
    QCOMPARE(portBox->text(), QStringLiteral("5000"));
    QVERIFY(portBox->hasFocus());
}

// A click that waits for a held key lets other events run meanwhile; one
// of them deletes the widget clicked, which must then get nothing.
void TestInputOrder::inputForAWidgetDeletedMeanwhileIsDropped()
{
    HoldingBridge bridge(50ms);
    qApp->installEventFilter(&bridge);
    QTest::keyClick(box("Text1"), Qt::Key_7);
    QPointer<QLineEdit> doomed = new QLineEdit(window.get());
    doomed->show();
    QTimer::singleShot(0, this, [doomed] { delete doomed.data(); });
    // Only a press: a click's release would be sent to the deleted widget
    // by the test itself.
    QTest::ignoreMessage(
        QtWarningMsg, "Mouse event \"MousePress\" not accepted by receiving widget");
    QTest::mousePress(doomed.data(), Qt::LeftButton);
    qApp->removeEventFilter(&bridge);
    QVERIFY(!doomed);
}

// A click behind a key that never comes back waits on one timer of the
// longest hold, started with the wait, and then goes. How long that takes
// in practice is bench/held_key_wait's.
void TestInputOrder::waitForAKeptKeyEndsOnATimerOfTheLongestHold()
{
    static_assert(OrderedInputApplication::longestHold == 250ms);
    HoldingBridge keepsEveryKey(std::nullopt);
    qApp->installEventFilter(&keepsEveryKey);
    QTest::keyClick(box("Text1"), Qt::Key_7);

    // Runs among the events that the click lets run while it waits.
    int timersSeen = -1;
    std::chrono::milliseconds interval{};
    bool active = false;
    bool singleShot = false;
    QTimer::singleShot(0, this, [&] {
        const QList<QTimer *> timers = qApp->findChildren<QTimer *>(
            OrderedInputApplication::holdTimeoutName, Qt::FindDirectChildrenOnly);
        timersSeen = int(timers.size());
        if (timers.size() == 1) {
            interval = timers.first()->intervalAsDuration();
            active = timers.first()->isActive();
            singleShot = timers.first()->isSingleShot();
        }
    });
    QTest::mouseClick(box("Text4"), Qt::LeftButton);
    qApp->removeEventFilter(&keepsEveryKey);

    QCOMPARE(timersSeen, 1);
    QCOMPARE(interval, OrderedInputApplication::longestHold);
    QVERIFY(active);
    QVERIFY(singleShot);
    // The click went, and the timer with the wait.
    QVERIFY(box("Text4")->hasFocus());
    QVERIFY(qApp->findChildren<QTimer *>(OrderedInputApplication::holdTimeoutName).isEmpty());
}

// The quit that closing the last window posts comes while a key is held
// and later input waits for it: the program must still end. (A screen
// reader holds every key, the quit key's own included.)
void TestInputOrder::quitDuringTheWaitForAHeldKeyEndsTheProgram()
{
    HoldingBridge bridge(50ms);
    qApp->installEventFilter(&bridge);
    QTimer::singleShot(0, window.get(), [this] {
        QTest::keyClick(box("Text1"), Qt::Key_7);
        window->close();
        QTest::mousePress(box("Text4"), Qt::LeftButton);
    });
    // Far beyond the wait for a held key; only reached if the quit is lost.
    QTimer lostQuit;
    lostQuit.setSingleShot(true);
    connect(&lostQuit, &QTimer::timeout, &lostQuit, [] { QCoreApplication::exit(1); });
    lostQuit.start(20s);
    const int status = QApplication::exec();
    qApp->removeEventFilter(&bridge);
    QCOMPARE(status, 0);
}

int main(int argc, char *argv[])
{
    OrderedInputApplication app(argc, argv);
    TestInputOrder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inputorder.moc"
