/*
 * Drives a board simulator over TCP and checks what its window shows, says to screen readers and
 * announces. Qt Test runs init() before and cleanup() after every data row, so a row starts with a
 * new board, window and client set. A typical test calls send(), which connects a client on first
 * use, waits for the board's printed line or retries a check, and then reads the widgets through
 * small accessors. Widgets are found by object name, so the names used here must match those set
 * in BoardWindow. The members linesSeen and names tie the wire side to the printed lines and must
 * be reset together with the board.
 */
#include "BoardSimulator.h"
#include "BoardWindow.h"
#include "ContrastRatio.h"
#include "DestroyNotify.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTextStream>

#include <map>
#include <memory>

namespace {

// Where LED1 lies in the board's picture, in its own pixels.
constexpr QPoint ledInPicture{343, 43};

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // False passes the event on, so the widget still paints as usual while it is being
        // counted.
        return false;
    }
};

} // namespace

// The simulator's window, offscreen, beside a real simulator on
// 127.0.0.1 with clients of this test.
class TestBoardWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsDarkAndWaiting();
    void drawsTheBoardAtTheScreensDensity();
    void showsTheLastCommandOfAnyClient_data();
    void showsTheLastCommandOfAnyClient();
    void announcesEachChangeOfTheLed();
    void drawsAStormAtScreenRateAndEndsRight_data();
    void drawsAStormAtScreenRateAndEndsRight();
    void staysReadableInADarkTheme_data();
    void staysReadableInADarkTheme();
    void closesOnCtrlQ();
    void keepsThePictureWholeWithManyClients_data();
    void keepsThePictureWholeWithManyClients();
    void closesWhenTheWindowSystemDestroysIt();

private:
    QTcpSocket *client(const QString &letter);
    QString nameOf(const QString &letter) const;
    bool waitForPrinted(const QString &letter, const QString &pattern);
    void send(const QString &letter, const QByteArray &bytes);
    bool pictureLit() const;
    QString lampText() const;
    QString clientsText() const;
    QStringList announcements() const;
    QString lastListedLine() const;

    // Backing store of the stream below. It is declared before the stream because members are
    // destroyed in reverse order, and the stream points at it.
    QString printedText;
    std::unique_ptr<QTextStream> out;
    std::unique_ptr<BoardSimulator> board;
    // Argument 0 of each recorded signal is one line of the board's output.
    std::unique_ptr<QSignalSpy> printed;
    // Index into printed of the first line waitForPrinted() has not looked at yet. It has meaning
    // only for the current spy, so both are reset together.
    qsizetype linesSeen = 0;
    std::unique_ptr<BoardWindow> window;
    std::unique_ptr<QSignalSpy> announced;
    std::map<QString, std::unique_ptr<QTcpSocket>> clients;
    // Kept apart from the sockets because a socket's local port reads 0 once it has disconnected,
    // while tests still look for lines of clients that have left.
    std::map<QString, QString> names;
};

void TestBoardWindow::init()
{
    out = std::make_unique<QTextStream>(&printedText);
    SimulatorOptions options;
    // Port 0 lets the system choose a free port, so a run cannot collide with another listener.
    // client() reads the real port back from listeningOn().
    options.port = 0;
    board = std::make_unique<BoardSimulator>(options, *out);
    QString error;
    QVERIFY2(board->listen(&error), qPrintable(error));
    // Made after listen(), so the recorded lines begin with what the board prints from here on.
    printed = std::make_unique<QSignalSpy>(board.get(), &BoardSimulator::printed);
    window = std::make_unique<BoardWindow>(*board);
    // Attached before the window is shown and before any client exists, so no announcement caused
    // by a command is missed.
    announced = std::make_unique<QSignalSpy>(window.get(), &BoardWindow::lampAnnounced);
    window->show();
    // Tests grab the picture and count its paints, so they start once the window is really on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestBoardWindow::cleanup()
{
    // Teardown runs from the outside in: the sockets go first, then the window, which was built on
    // the board, and the board last. Each spy is dropped before the object it watches.
    clients.clear();
    names.clear();
    announced.reset();
    window.reset();
    board->stop();
    printed.reset();
    board.reset();
    linesSeen = 0;
    printedText.clear();
}

// Connects the client on its first use and waits until the board took it.
QTcpSocket *TestBoardWindow::client(const QString &letter)
{
    // operator[] inserts an empty pointer for a new letter. The reference stays valid through the
    // event processing below, since a std::map does not move its elements.
    auto &socket = clients[letter];
    if (socket)
        return socket.get();
    socket = std::make_unique<QTcpSocket>();
    const quint16 port = board->listeningOn().section(u':', -1).toUShort();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        qWarning() << "cannot reach the simulator:" << socket->errorString();
    // Must be stored before the wait below, because waitForPrinted() calls nameOf(), which throws
    // for a letter that is not in the map. The client's own port is what tells it apart in the
    // board's lines.
    names[letter] = QStringLiteral("127.0.0.1:%1").arg(socket->localPort());
    if (!waitForPrinted(letter, QStringLiteral("connected ")))
        qWarning() << "the simulator did not report the client";
    return socket.get();
}

QString TestBoardWindow::nameOf(const QString &letter) const
{
    // at() throws for a letter that never connected; callers go through client() or send() first.
    return names.at(letter);
}

// Waits for a line of the client's, after those seen so far.
bool TestBoardWindow::waitForPrinted(const QString &letter, const QString &pattern)
{
    // The pattern is a regular expression, searched for anywhere after the client's name. In "LED
    // ON +10 03$" the " +" accepts any run of padding spaces and the "$" demands the end of the
    // line.
    const QRegularExpression wanted(QStringLiteral(" %1 %2").arg(nameOf(letter), pattern));
    const auto found = [&] {
        // Lines that do not match, other clients' among them, are passed for good. Waits must
        // therefore be written in the order in which the lines are printed.
        for (; linesSeen < printed->size(); ++linesSeen) {
            if (wanted.match(printed->at(linesSeen).at(0).toString()).hasMatch()) {
                // Steps past the match as well, because the return skips the loop's own increment;
                // otherwise the next wait could match the same line again.
                ++linesSeen;
                return true;
            }
        }
        return false;
    };
    // qWaitFor() keeps processing events between tries, so sockets and signals go on working
    // during the wait.
    if (QTest::qWaitFor(found, 10000))
        return true;
    qWarning() << "no line matches" << pattern;
    return false;
}

void TestBoardWindow::send(const QString &letter, const QByteArray &bytes)
{
    QTcpSocket *socket = client(letter);
    socket->write(bytes);
    // Hands the bytes to the system now; otherwise they would stay in Qt's buffer until the event
    // loop runs.
    socket->flush();
}

// LED1 as drawn on the screen: lit is near white, dark a dull red.
bool TestBoardWindow::pictureLit() const
{
    auto *picture = window->findChild<QLabel *>(QStringLiteral("board"));
    // grab() renders the label afresh, so the result does not depend on a pending screen update.
    // That rendering also sends a paint event, which a PaintCounter on the label counts.
    const QImage drawn = picture->grab().toImage();
    // The grabbed image is in device pixels: at ratio 2 the point (343, 43) becomes (686, 86).
    const QPointF atLed = QPointF(ledInPicture) * drawn.devicePixelRatio();
    return drawn.pixelColor(atLed.toPoint()).lightness() > 200;
}

QString TestBoardWindow::lampText() const
{
    // Reads the name that assistive tools get, not the label's own text. The const_cast is needed
    // because queryAccessibleInterface() takes a non-const object.
    const auto *line = window->findChild<QLabel *>(QStringLiteral("lampState"));
    return QAccessible::queryAccessibleInterface(const_cast<QLabel *>(line))
        ->text(QAccessible::Name);
}

QString TestBoardWindow::clientsText() const
{
    return window->findChild<QLabel *>(QStringLiteral("clients"))->text();
}

QStringList TestBoardWindow::announcements() const
{
    QStringList texts;
    for (const QList<QVariant> &arguments : *announced)
        texts.append(arguments.at(0).toString());
    return texts;
}

QString TestBoardWindow::lastListedLine() const
{
    const QString text
        = window->findChild<QPlainTextEdit *>(QStringLiteral("lines"))->toPlainText();
    // Section -1 is the text after the last newline, or the whole text when there is just one
    // line.
    return text.section(u'\n', -1);
}

void TestBoardWindow::startsDarkAndWaiting()
{
    QVERIFY(!pictureLit());
    QCOMPARE(lampText(), QStringLiteral("LED OFF"));
    QCOMPARE(clientsText(), QStringLiteral("waiting"));
    QCOMPARE(
        window->findChild<QLabel *>(QStringLiteral("listeningOn"))->text(), board->listeningOn());
    QVERIFY(window->windowTitle().endsWith(board->listeningOn()));
    const QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(window.get());
    QCOMPARE(frame->role(), QAccessible::Window);
    const auto *line = window->findChild<QLabel *>(QStringLiteral("lampState"));
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel *>(line))->role(),
        QAccessible::StatusBar);
}

// Run again at scale 2, where the twice-size renderings serve.
void TestBoardWindow::drawsTheBoardAtTheScreensDensity()
{
    const qreal scale = window->devicePixelRatioF();
    // Dark comes first because a new window shows the LED off; the lit round then switches it on
    // through a client.
    for (const bool lit : {false, true}) {
        const QString name = lit ? QStringLiteral("lit") : QStringLiteral("dark");
        const QSize size
            = QImageReader(QStringLiteral(":/sim/assets/board-%1.jpg").arg(name)).size();
        QCOMPARE(size, QSize(449, 270));
        if (lit) {
            send(QStringLiteral("A"), QByteArray::fromHex("1003"));
            QTRY_VERIFY(pictureLit());
        }
        const QPixmap drawn = window->findChild<QLabel *>(QStringLiteral("board"))->pixmap();
        // The pixmap must have real pixels for the screen's ratio and still occupy the same
        // logical size: at ratio 2 it is 898 by 540 pixels, shown as 449 by 270.
        QCOMPARE(drawn.size(), size * scale);
        QCOMPARE(drawn.deviceIndependentSize().toSize(), size);
    }
}

// Each step: which client, the bytes it sends in hex (or "leaves"), and
// the line the board prints last for it.
void TestBoardWindow::showsTheLastCommandOfAnyClient_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("lit");
    QTest::addColumn<QStringList>("connected");

    QTest::newRow("LED ON") << QStringList{"A 1003 => LED ON +10 03$"} << true << QStringList{"A"};
    QTest::newRow("LED OFF after LED ON")
        << QStringList{"A 1003 => LED ON", "A 1000 => LED OFF +10 00$"} << false
        << QStringList{"A"};
    QTest::newRow("a run of both, in one write, ending ON")
        << QStringList{"A 10031000100310031000100010031003 => LED ON +10 03$"} << true
        << QStringList{"A"};
    QTest::newRow("a run of both, in one write, ending OFF")
        << QStringList{"A 1000100310031000100310031000 => LED OFF +10 00$"} << false
        << QStringList{"A"};
    QTest::newRow("junk leaves the LED as it was")
        << QStringList{"A 1003 => LED ON", "A 2005ff00 => malformed +20 05 ff 00 "} << true
        << QStringList{"A"};
    QTest::newRow("a value other than 3 or 0 leaves it as it was")
        << QStringList{"A 1003 => LED ON", "A 1007 => LED value 7 +10 07$"} << true
        << QStringList{"A"};
    // Nothing follows "=>" in the middle step, so the test does not wait for a line after the
    // first byte. The command counts once 00 completes it.
    QTest::newRow("a half command waits for its second byte") << QStringList{"A 1003 => LED ON",
        "A 10 =>", "A 00 => LED OFF +10 00$"} << false << QStringList{"A"};
    // Leaving prints two lines here, so the last step sends nothing and just waits for the second
    // one.
    QTest::newRow("a half command, then the client leaves") << QStringList{"A 1003 => LED ON",
        "A 10 =>", "A leaves => incomplete +10 ", "A => disconnected$"}
                                                            << true << QStringList{};
    QTest::newRow("a client that leaves leaves the LED")
        << QStringList{"A 1003 => LED ON", "A leaves => disconnected$"} << true << QStringList{};
    QTest::newRow("two clients, the last command wins: OFF")
        << QStringList{"A 1003 => LED ON", "B 1000 => LED OFF"} << false << QStringList{"A", "B"};
    // B connects first in this row, and the window is expected to list clients in the order they
    // connected.
    QTest::newRow("two clients, the last command wins: ON")
        << QStringList{"B 1000 => LED OFF", "A 1003 => LED ON"} << true << QStringList{"B", "A"};
    QTest::newRow("two clients, the first leaves")
        << QStringList{"A 1003 => LED ON", "B 1003 => LED ON", "A leaves => disconnected$"} << true
        << QStringList{"B"};
}

void TestBoardWindow::showsTheLastCommandOfAnyClient()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, lit);
    QFETCH(QStringList, connected);

    for (const QString &step : steps) {
        // "A 1003 => LED ON" splits into the letter "A", the action "1003" and the pattern "LED
        // ON". In "A => disconnected$" the second word is the arrow itself, which means there is
        // nothing to send.
        const QString letter = step.section(u' ', 0, 0);
        const QString what = step.section(u' ', 1, 1);
        const QString printedLast = step.section(QStringLiteral("=>"), 1).trimmed();
        if (what == QLatin1String("leaves"))
            client(letter)->disconnectFromHost();
        else if (what != QLatin1String("=>"))
            send(letter, QByteArray::fromHex(what.toLatin1()));
        if (!printedLast.isEmpty())
            QVERIFY(waitForPrinted(letter, printedLast));
    }
    const QString lastLine = printed->last().at(0).toString();
    // Waiting for the list to show the newest line lets the window catch up first, which is why
    // the picture below is compared without a retry. The spoken text may follow later, so it gets
    // a retry of its own.
    QTRY_COMPARE(lastListedLine(), lastLine);
    QCOMPARE(pictureLit(), lit);
    QTRY_COMPARE(lampText(), BoardWindow::lampText(lit));
    QStringList connectedNames;
    for (const QString &letter : connected)
        connectedNames.append(nameOf(letter));
    QCOMPARE(clientsText(),
        connected.isEmpty() ? QStringLiteral("waiting") : connectedNames.join(u", "));
}

void TestBoardWindow::announcesEachChangeOfTheLed()
{
    send(QStringLiteral("A"), QByteArray::fromHex("1003"));
    QTRY_COMPARE(announcements(), QStringList{"LED ON"});
    send(QStringLiteral("A"), QByteArray::fromHex("1003"));
    QVERIFY(waitForPrinted(QStringLiteral("A"), QStringLiteral("LED ON")));
    send(QStringLiteral("A"), QByteArray::fromHex("1000"));
    // Three commands, ON, ON and OFF, but two changes of state, so two announcements.
    const QStringList expected = {"LED ON", "LED OFF"};
    QTRY_COMPARE(announcements(), expected);
    // A short wait only proves that the same state is not told again.
    QTest::qWait(2 * BoardWindow::announcementGap.count());
    QCOMPARE(announcements(), expected);
}

void TestBoardWindow::drawsAStormAtScreenRateAndEndsRight_data()
{
    QTest::addColumn<bool>("endsLit");
    QTest::newRow("ends ON") << true;
    QTest::newRow("ends OFF, after ON before it") << false;
}

// 10,000 commands, ON and OFF by turns, in one write.
void TestBoardWindow::drawsAStormAtScreenRateAndEndsRight()
{
    QFETCH(bool, endsLit);
    const QString a = QStringLiteral("A");
    // The window starts dark, so a storm ending OFF needs a lit LED before it; otherwise its end
    // would be no change to announce. Clearing the spy leaves just the storm's own announcements
    // to count.
    if (!endsLit) {
        send(a, QByteArray::fromHex("1003"));
        QTRY_VERIFY(pictureLit());
        QTRY_COMPARE(announcements(), QStringList{"LED ON"});
        announced->clear();
    }
    constexpr int commands = 10'000;
    QByteArray storm;
    // The last index, 9999, is odd, so the final command is ON when endsLit is true and OFF when
    // it is false. The first command is the opposite one.
    for (int i = 0; i < commands; ++i)
        storm
            += (i % 2 == 0) == endsLit ? QByteArray::fromHex("1000") : QByteArray::fromHex("1003");
    PaintCounter counter(window->findChild<QLabel *>(QStringLiteral("board")));
    QElapsedTimer clock;
    clock.start();
    const qsizetype before = printed->size();
    send(a, storm);
    QVERIFY(QTest::qWaitFor([&] { return printed->size() - before >= commands; }, 30000));
    // Cuts off the first two space-separated fields and compares the rest exactly, padding
    // included.
    QCOMPARE(printed->last().at(0).toString().section(u' ', 2),
        (endsLit ? QStringLiteral("LED ON      10 03") : QStringLiteral("LED OFF     10 00")));
    QTRY_COMPARE(pictureLit(), endsLit);
    QTRY_COMPARE(lampText(), BoardWindow::lampText(endsLit));
    // A short wait only proves that nothing more is told after the storm.
    QTest::qWait(2 * BoardWindow::announcementGap.count());
    // Read after the last wait, so the limits below cover the whole time in which paints and
    // announcements were counted.
    const qint64 elapsed = clock.elapsed();

    // Allows one paint per 10 ms plus three: 103 in one second. Painting once per command would go
    // far beyond that in a short run.
    QVERIFY2(counter.paints <= elapsed / 10 + 3,
        qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsed)));
    const QStringList told = announcements();
    // The limit grows with the time taken: a run lasting ten gaps may tell at most 12 states.
    QVERIFY2(told.size() <= elapsed / BoardWindow::announcementGap.count() + 2,
        qPrintable(told.join(u'|')));
    // The storm ends in a state other than the one told before it.
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), BoardWindow::lampText(endsLit));
}

void TestBoardWindow::staysReadableInADarkTheme_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPalette::ColorRole>("background");
    QTest::addColumn<QPalette::ColorRole>("text");
    QTest::newRow("window") << "" << QPalette::Window << QPalette::WindowText;
    QTest::newRow("LED state") << "lampState" << QPalette::Window << QPalette::WindowText;
    QTest::newRow("clients") << "clients" << QPalette::Window << QPalette::WindowText;
    QTest::newRow("lines") << "lines" << QPalette::Base << QPalette::Text;
}

void TestBoardWindow::staysReadableInADarkTheme()
{
    QFETCH(QString, name);
    QFETCH(QPalette::ColorRole, background);
    QFETCH(QPalette::ColorRole, text);
    const QPalette system = QApplication::palette();
    QPalette dark;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x2d, 0x2d, 0x2d));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xf0, 0xf0, 0xf0));
    QApplication::setPalette(dark);
    // A second window on the same board, built while the dark palette is in force. It is never
    // shown, as just its palettes are examined.
    const BoardWindow themed(*board);
    // Restored before the checks, because a failing QVERIFY returns at once and would leave the
    // dark palette to the tests that follow.
    QApplication::setPalette(system);

    const QWidget *widget = name.isEmpty() ? &themed : themed.findChild<QWidget *>(name);
    // Makes a renamed or missing widget fail the row instead of being dereferenced as null.
    QVERIFY(widget);
    const QPalette palette = widget->palette();
    const double ratio = contrastRatio(palette.color(background), palette.color(text));
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1 to 1").arg(ratio, 0, 'f', 2)));
}

void TestBoardWindow::closesOnCtrlQ()
{
    window->activateWindow();
    // Keyboard shortcuts act in the active window, so the key press has to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The key goes to the text view, so the shortcut has to work even when that widget would
    // receive the typing.
    QTest::keyClick(window->findChild<QPlainTextEdit *>(QStringLiteral("lines")), Qt::Key_Q,
        Qt::ControlModifier);
    QVERIFY(!window->isVisible());
}

void TestBoardWindow::keepsThePictureWholeWithManyClients_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("listed"); // after the first three names
    QTest::newRow("3") << 3 << "";
    QTest::newRow("20") << 20 << " and 17 more";
    // Three names are written out and the rest are counted: 200 - 3 = 197. A row needs at least 3
    // clients, since the test looks up the names of the first three.
    QTest::newRow("200") << 200 << " and 197 more";
}

void TestBoardWindow::keepsThePictureWholeWithManyClients()
{
    QFETCH(int, count);
    QFETCH(QString, listed);
    const auto *picture = window->findChild<QLabel *>(QStringLiteral("board"));
    // Taken before any client connects, as the layout that a growing client list must not disturb.
    const QRect before = picture->geometry();

    // Each call returns after the board has reported the client or the wait has run out, so the
    // clients join one by one, in the order 0, 1, 2 that the expected text relies on.
    for (int i = 0; i < count; ++i)
        client(QString::number(i));
    const QStringList named{nameOf("0"), nameOf("1"), nameOf("2")};
    QTRY_COMPARE(clientsText(), named.join(u", ") + listed);
    QTest::qWait(50); // lets the layout settle; a squeezed picture shows at once
    QCOMPARE(picture->geometry(), before);
    QVERIFY(window->rect().contains(picture->geometry()));
    const QRect list = window->findChild<QLabel *>(QStringLiteral("clients"))->geometry();
    QVERIFY(!list.intersects(picture->geometry()));
}

// Another X11 client may destroy the window without asking it to close
// (xdotool windowclose): the X server tells its owner with DestroyNotify.
void TestBoardWindow::closesWhenTheWindowSystemDestroysIt()
{
    // An id one above the window's own stands for some other window, whose end must leave this one
    // open. The second call names the window itself and must close it.
    tellWindowDestroyed(quint32(window->winId()) + 1);
    QVERIFY(window->isVisible());
    tellWindowDestroyed(quint32(window->winId()));
    QTRY_VERIFY(!window->isVisible());
}

QTEST_MAIN(TestBoardWindow)
#include "tst_boardwindow.moc"
