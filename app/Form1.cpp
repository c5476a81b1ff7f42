#include "Form1.h"

#include "AccessibleFactory.h"
#include "ClientSocket.h"
#include "DestroyedWindowWatch.h"
#include "IcoIconEngine.h"
#include "LedCommand.h"
#include "PictureButton.h"
#include "PortText.h"
#include "QuitShortcut.h"
#include "StatusLine.h"
#include "TcpClientSocket.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace {

// How long "Connection" holds the window before it reports, running no
// events, so that a nearby board's answer or refusal is known by then.
constexpr auto connectionSettleTime = 100ms;

// How deep LED presses may nest inside each other's event processing. A
// storm of clicks (a stuck key, an auto-clicker) would otherwise nest
// without end and exhaust the stack; presses beyond this wait their turn.
// Each level takes a few KiB of stack.
constexpr int deepestNestedPresses = 4;
// The longest that a press runs events between its command and its pause
// (in milliseconds), should input keep coming without end.
constexpr int longestEventProcessing = 1000;

// The window's pixels were laid out for the toolkit's usual 9 pt font.
constexpr qreal designPointSize = 9;

// How much taller the window's font is than the design's: 1 at 9 pt or
// smaller, so that the window then keeps the design's pixels exactly.
qreal fontScaleOf(const QFont &font)
{
    QFont designFont = font;
    designFont.setPointSizeF(designPointSize);
    return std::max(1.0, QFontMetricsF(font).height() / QFontMetricsF(designFont).height());
}

QLineEdit *makeTextBox(QWidget *parent, const char *name, const QString &text, QRect geometry,
    Qt::Alignment alignment, const QString &accessibleName)
{
    auto *box = new QLineEdit(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->setAlignment(alignment);
    box->setAccessibleName(accessibleName);
    return box;
}

// A fixed background always comes with a fixed text colour, so that a dark
// theme's light text never lands on it.
void setBaseColour(QWidget *widget, QColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Text, Qt::black);
    widget->setPalette(palette);
}

PictureButton *makePictureButton(QWidget *parent, const char *name, const QString &caption,
    const QString &picture, QRect geometry, qreal pictureScale)
{
    auto *button = new PictureButton(caption, picture, pictureScale, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

Form1::Form1(
    std::unique_ptr<ClientSocket> link, std::chrono::milliseconds ledPause, QWidget *parent)
    : QWidget(parent), Winsock1(link ? std::move(link) : std::make_unique<TcpClientSocket>()),
      photograph_(QStringLiteral(":/assets/board.jpg"), devicePixelRatioF()),
      fontScale_(fontScaleOf(font())), ledPause_(ledPause)
{
    // Before the window or any of its controls is first seen on the bus.
    installAccessibleFactory();
    setWindowTitle(QStringLiteral("Korvane Ethernet - https://community.korvane.example/"));
    setWindowIcon(QIcon(new IcoIconEngine(QStringLiteral(":/assets/korvane-ethernet.ico"))));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    resize(scaled(QSize(462, 385)));

    createControls();
    connect(Command1, &PictureButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &PictureButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &PictureButton::clicked, this, &Form1::Command3_Click);
    connect(Winsock1.get(), &ClientSocket::connectionEstablished, this,
        &Form1::Winsock1_ConnectionEstablished);
    connect(Winsock1.get(), &ClientSocket::connectionLost, this, &Form1::Winsock1_ConnectionLost);
    new QuitShortcut(this);
    // A window that the window system destroyed is gone as if closed.
    connect(new DestroyedWindowWatch(this), &DestroyedWindowWatch::windowDestroyed, this,
        &Form1::requestClose);
    Form_Load();
}

Form1::~Form1() = default;

void Form1::presetBoard(const QString &host, const QString &port)
{
    if (!host.isNull())
        Text1->setText(host);
    if (!port.isNull())
        Text4->setText(port);
}

void Form1::Form_Load()
{
    Connected = false;
}

// Only an established connection makes the click do nothing. While an
// attempt is still unanswered, a click starts over with the texts as they
// are now: the user may have mended a typo. A link that has just gone down
// gets a new attempt, even before the window has heard of the loss.
void Form1::Command1_Click()
{
    // A click queued before the close would start a second connection
    // after the window has let go of the board.
    if (closed_)
        return;
    if (Connected && Winsock1->state() == LinkState::Established)
        return;
    const Status outcome = requestConnection();
    Connected = outcome != Status::ConnectionFail;
    showStatus(outcome);
}

void Form1::Command2_Click()
{
    SendLedData(LedCommand::off);
}

void Form1::Command3_Click()
{
    SendLedData(LedCommand::on);
}

// Also after an LED press that failed while the attempt was pending.
void Form1::Winsock1_ConnectionEstablished()
{
    if (Connected)
        showStatus(Status::ConnectionOk);
}

void Form1::Winsock1_ConnectionLost()
{
    Connected = false;
    showStatus(Status::ConnectionFail);
}

// Hands the typed address and port to the link, starts an attempt and
// tells where it stands at the end of the settle time: a failure as soon as
// a step fails. What was set before a failure stays set.
Form1::Status Form1::requestConnection()
{
    try {
        Winsock1->setRemoteHost(Text1->text());
        const std::optional<qint32> port = portFromText(Text4->text());
        if (!port)
            return Status::ConnectionFail;
        Winsock1->setRemotePort(*port);
        Winsock1->Connect();
        std::this_thread::sleep_for(connectionSettleTime);
    } catch (const std::exception &) {
        return Status::ConnectionFail;
    }
    switch (Winsock1->state()) {
    case LinkState::Established:
        return Status::ConnectionOk;
    case LinkState::Connecting:
        return Status::Connecting;
    case LinkState::Idle:
    case LinkState::Down:
        break;
    }
    return Status::ConnectionFail;
}

// Clicks that were queued meanwhile run inside the event processing as
// nested calls, each with its own message, up to a bounded depth; deeper
// ones wait in line and the outermost call works through them. Either way
// commands leave in click order. (Whether queued clicks nest at all is the
// event dispatcher's choice: some deliver them one after another.) A closed
// window sends nothing more and pauses no more.
void Form1::SendLedData(quint8 Data)
{
    if (closed_)
        return;
    if (nestedPresses_ >= deepestNestedPresses || !waitingPresses_.empty()) {
        waitingPresses_.push_back(Data);
        return;
    }
    sendAndPause(Data);
    if (nestedPresses_ == 0)
        workThroughWaitingPresses();
}

// Once the window closes, or a close is requested, no pause starts and
// the one under way ends at once.
void Form1::sendAndPause(quint8 Data)
{
    if (sendCommand(Data) == Delivery::Refused)
        return;
    ++nestedPresses_;
    // Until nothing is pending, also what arrived while a nested press
    // paused: a close or a click is then answered within one pause, not
    // after every nested press has paused in turn.
    QCoreApplication::processEvents(QEventLoop::AllEvents, longestEventProcessing);
    --nestedPresses_;
    pause_.pauseFor(ledPause_);
}

// Sends nothing while not connected, which is no failure; a refusal by the
// link is one, which the status then says.
Form1::Delivery Form1::sendCommand(quint8 Data)
{
    if (!Connected)
        return Delivery::NotConnected;
    const auto message = LedCommand::encode(Data);
    try {
        Winsock1->SendData(QByteArrayView(message.data(), message.size()));
    } catch (const std::exception &) {
        showStatus(Status::LedSendFail);
        return Delivery::Refused;
    }
    return Delivery::Sent;
}

void Form1::workThroughWaitingPresses()
{
    while (!waitingPresses_.empty() && !closed_) {
        const quint8 next = waitingPresses_.front();
        waitingPresses_.pop_front();
        sendAndPause(next);
    }
}

// Presses still waiting their turn were made before the close, so their
// commands leave now, without pauses; so do those of the presses under way,
// whose pauses end. Then the link closes, which waits for the board to
// take the commands within the link's grace time: the board, which may
// take one client at a time, is free for the next run.
void Form1::closeEvent(QCloseEvent *event)
{
    closed_ = true;
    pause_.interrupt();
    for (const quint8 Data : waitingPresses_)
        sendCommand(Data);
    waitingPresses_.clear();
    Winsock1->Close();
    QWidget::closeEvent(event);
}

void Form1::requestClose()
{
    pause_.interrupt();
    QMetaObject::invokeMethod(this, &Form1::closeAfterQueuedInput, Qt::QueuedConnection);
}

// Input made before the request may still wait in the window system's
// queue: its presses go first, without pauses, and then the window closes.
void Form1::closeAfterQueuedInput()
{
    QCoreApplication::processEvents();
    close();
}

void Form1::showStatus(Status status)
{
    Label1->announce(statusText(status));
}

QString Form1::statusText(Status status)
{
    switch (status) {
    case Status::ConnectionFail:
        return QStringLiteral("Connection - Fail");
    case Status::Connecting:
        return QStringLiteral("Connecting...");
    case Status::ConnectionOk:
        return QStringLiteral("Connection - OK");
    case Status::LedSendFail:
        return QStringLiteral("LED Send - Fail");
    }
    return {};
}

void Form1::createControls()
{
    Command4 = new QPushButton(QStringLiteral("SEND"), this);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->setGeometry(scaled({360, 264, 89, 25}));
    Command4->setAutoDefault(false);
    Command4->setAccessibleDescription(QStringLiteral("Does nothing in this version"));

    Text2 = makeTextBox(this, "Text2", QStringLiteral("Send Data"), scaled({16, 272, 337, 18}),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Send Data"));
    Text2->setAccessibleDescription(
        QStringLiteral("Does nothing in this version: it is never sent"));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(scaled({16, 288, 433, 89}));
    Frame1->setAccessibleName(QStringLiteral("Board connection"));
    // The system's colours for the inside of windows, the same pair that
    // text boxes use, so that any theme keeps them apart.
    QPalette framePalette = Frame1->palette();
    framePalette.setColor(QPalette::Window, QPalette().color(QPalette::Base));
    framePalette.setColor(QPalette::WindowText, QPalette().color(QPalette::Text));
    Frame1->setPalette(framePalette);
    Frame1->setAutoFillBackground(true);
    createFrameControls();

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(scaled({16, 0, 449, 270}));
    Image1->setPixmap(photograph_.scaledPixmap(fontScale_));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setAccessibleName(QStringLiteral("Photograph of the board"));
    Image1->setAccessibleDescription(
        QStringLiteral("A green circuit board seen from above, with an Ethernet jack, a USB "
                       "socket and a large microcontroller"));

    // The photograph lies under the "SEND" button where they overlap, and
    // the frame under the box and button that reach into its top edge.
    Frame1->lower();
    Image1->lower();
    arrangeTabOrder();
    // The board's address is what a user types first.
    Text1->setFocus();
}

void Form1::createFrameControls()
{
    Command2 = makePictureButton(Frame1, "Command2", QStringLiteral("LED OFF"),
        QStringLiteral(":/assets/lamp-green.jpg"), scaled({336, 16, 89, 65}), fontScale_);
    Text4 = makeTextBox(Frame1, "Text4", QStringLiteral("5000"), scaled({8, 40, 121, 18}),
        Qt::AlignCenter, QStringLiteral("Board TCP port"));
    setBaseColour(Text4, QColor(128, 255, 128));
    Command1 = makePictureButton(Frame1, "Command1", QStringLiteral("Connection"),
        QStringLiteral(":/assets/connection.jpg"), scaled({144, 16, 89, 65}), fontScale_);
    Text1 = makeTextBox(Frame1, "Text1", QStringLiteral("192.168.0.3"), scaled({8, 16, 121, 18}),
        Qt::AlignCenter, QStringLiteral("Board IP address"));
    setBaseColour(Text1, QColor(255, 255, 128));
    Command3 = makePictureButton(Frame1, "Command3", QStringLiteral("LED ON"),
        QStringLiteral(":/assets/lamp-on.jpg"), scaled({240, 16, 89, 65}), fontScale_);

    Label1 = new StatusLine(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(scaled({8, 64, 121, 25}));
    Label1->setAlignment(Qt::AlignCenter);
    // No accessible name or description of its own: the accessibility
    // factory names the line by its text, and a description would be
    // spoken after the status, which the line's role as the status bar
    // already tells.
    QPalette labelPalette = Label1->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label1->setPalette(labelPalette);
    showStatus(Status::ConnectionFail);
}

// Each edge is scaled on its own, so that edges that meet in the design
// (the status line's bottom on the frame's) still meet.
QRect Form1::scaled(QRect designPixels) const
{
    const auto edge = [this](int design) { return int(std::lround(design * fontScale_)); };
    return QRect(QPoint(edge(designPixels.left()), edge(designPixels.top())),
        QPoint(edge(designPixels.left() + designPixels.width()) - 1,
            edge(designPixels.top() + designPixels.height()) - 1));
}

QSize Form1::scaled(QSize designPixels) const
{
    return scaled(QRect(QPoint(), designPixels)).size();
}

void Form1::arrangeTabOrder()
{
    QWidget *const order[]
        = {Frame1, Command3, Text1, Command1, Text4, Command2, Label1, Text2, Command4};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}
