#include "Form1.h"
#include "HoldingBridge.h"
#include "OrderedInputApplication.h"
#include "RecordingSocket.h"
#include "WindowFixture.h"
#include "WindowSystemKeys.h"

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
Q_DECLARE_METATYPE(Qt::Key)

// A key typed into one box before a click on another lands in the first,
// while the accessibility bridge holds keys, also inside an LED press; and
// quick presses of a key on the LED buttons each reach the board, in order.
class TestInputOrder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyLandsWhereItWasTyped_data();
    void keyLandsWhereItWasTyped();
    void quickKeyPressesEachSendTheirCommandInOrder_data();
    void quickKeyPressesEachSendTheirCommandInOrder();
    void inputForAWidgetDeletedMeanwhileIsDropped();
    void waitForAKeptKeyEndsOnATimerOfTheLongestHold();
    // Last: it runs the application's event loop to its end.
    void quitDuringTheWaitForAHeldKeyEndsTheProgram();

private:
    QLineEdit *box(const char *name) const { return window->findChild<QLineEdit *>(name); }
    QAbstractButton *button(const char *name) const
    {
        return window->findChild<QAbstractButton *>(name);
    }
    QStringList commandsSent() const;

    WindowFixture window;
    RecordingSocket *link = nullptr;
};

void TestInputOrder::init()
{
    auto recorder = std::make_unique<RecordingSocket>();
    link = recorder.get();
    QVERIFY(window.open(std::move(recorder), 20ms));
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
    // The click waits in line behind the held key.
    QTRY_VERIFY(portBox->hasFocus());
    qApp->removeEventFilter(&bridge);

    QCOMPARE(addressBox->text(), address);
    QCOMPARE(portBox->text(), QStringLiteral("5000"));
}

void TestInputOrder::quickKeyPressesEachSendTheirCommandInOrder_data()
{
    QTest::addColumn<std::optional<std::chrono::milliseconds>>("hold");
    QTest::addColumn<Qt::Key>("press");

    using Hold = std::optional<std::chrono::milliseconds>;
    for (const Qt::Key press : {Qt::Key_Return, Qt::Key_Space}) {
        const char *const name = press == Qt::Key_Return ? "Return" : "Space";
        // No hold: as with nobody listening on the bus.
        QTest::addRow("%s, not held", name) << Hold() << press;
        QTest::addRow("%s, held briefly", name) << Hold(0ms) << press;
        // Past the pause of the press before.
        QTest::addRow("%s, held longer than a press's pause", name) << Hold(30ms) << press;
    }
}

// Keys typed faster than the window takes them: each press runs, inside its
// command's event processing, the keys that came meanwhile. Tabs between
// the two LED buttons show that the presses keep their order.
void TestInputOrder::quickKeyPressesEachSendTheirCommandInOrder()
{
    QFETCH(std::optional<std::chrono::milliseconds>, hold);
    QFETCH(Qt::Key, press);

    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QVERIFY(window->isConnected());
    button("Command3")->setFocus();
    HoldingBridge bridge(hold);
    if (hold)
        qApp->installEventFilter(&bridge);
    const QKeyCombination tab(Qt::Key_Tab);
    const QKeyCombination backtab(Qt::ShiftModifier, Qt::Key_Backtab);
    WindowSystemKeys keys;
    // LED ON three times, four stops on to LED OFF, twice, back to LED ON.
    keys.type(window->windowHandle(),
        {press, press, press, tab, tab, tab, tab, press, press, backtab, backtab, backtab, backtab,
            press});
    const QStringList expected = {"LED ON", "LED ON", "LED ON", "LED OFF", "LED OFF", "LED ON"};
    // Far beyond the second or so that the presses take, for a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(commandsSent(), expected, 30000);
    QTRY_VERIFY(keys.empty());
    qApp->removeEventFilter(&bridge);
    QVERIFY(button("Command3")->hasFocus());
}

QStringList TestInputOrder::commandsSent() const
{
    QStringList commands;
    for (const QString &request : link->requests) {
        if (request == QStringLiteral("SendData 10 03"))
            commands << QStringLiteral("LED ON");
        else if (request == QStringLiteral("SendData 10 00"))
            commands << QStringLiteral("LED OFF");
    }
    return commands;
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
    QTest::mousePress(doomed.data(), Qt::LeftButton);
    // A later click, behind the press, shows that the press's turn is over.
    QTest::mouseClick(box("Text4"), Qt::LeftButton);
    QTRY_VERIFY(box("Text4")->hasFocus());
    qApp->removeEventFilter(&bridge);
    QVERIFY(!doomed);
}

// A click behind a key that never comes back waits on one timer of the
// longest hold, started when the key was held, and then goes. How long that
// takes in practice is bench/held_key_wait's.
void TestInputOrder::waitForAKeptKeyEndsOnATimerOfTheLongestHold()
{
    static_assert(OrderedInputApplication::longestHold == 250ms);
    HoldingBridge keepsEveryKey(std::nullopt);
    qApp->installEventFilter(&keepsEveryKey);
    QTest::keyClick(box("Text1"), Qt::Key_7);
    QTest::mouseClick(box("Text4"), Qt::LeftButton);

    const QList<QTimer *> timers = qApp->findChildren<QTimer *>(
        OrderedInputApplication::holdTimeoutName, Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QTimer *const timeout = timers.first();
    QCOMPARE(timeout->intervalAsDuration(), OrderedInputApplication::longestHold);
    QVERIFY(timeout->isSingleShot());
    QVERIFY(timeout->isActive());
    QVERIFY(!box("Text4")->hasFocus());
    // The click goes when the timer runs out.
    QTRY_VERIFY(box("Text4")->hasFocus());
    QVERIFY(!timeout->isActive());
    qApp->removeEventFilter(&keepsEveryKey);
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
