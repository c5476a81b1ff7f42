#pragma once

#include "ClientSocket.h"
#include "InterruptiblePause.h"
#include "PictureDecoding.h"

#include <QWidget>

#include <chrono>
#include <deque>
#include <memory>

class PictureButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class StatusLine;
class QPushButton;

// The program's one window: the board's photograph, the address and port
// boxes, the connection and LED buttons, and the status line.
class Form1 : public QWidget {
    Q_OBJECT

public:
    // How long an LED press holds the window after its command has left,
    // so that the board can act before the next one.
    static constexpr std::chrono::milliseconds defaultLedPause{200};

    // The window drives the given link; by default, a real TCP client. The
    // program always keeps the default pause; tests may shorten it.
    explicit Form1(std::unique_ptr<ClientSocket> link = {},
        std::chrono::milliseconds ledPause = defaultLedPause, QWidget *parent = nullptr);
    ~Form1() override;

    // True once "Connection" has started an attempt without a failure, while
    // it is pending or its connection is up, until it fails or the
    // connection ends.
    bool isConnected() const { return Connected; }

    // Where the link's latest attempt stands at this moment, which the
    // window hears of a little later.
    LinkState linkState() const { return Winsock1->state(); }

    // Puts the texts into the address and port boxes, as if typed before
    // the first click; a null text leaves its box as it is.
    void presetBoard(const QString &host, const QString &port);

    // Closes the window as its close button does, once the input queued so
    // far has been handled. The pause under way ends at once and no other
    // starts. Safe to call from any thread.
    void requestClose();

protected:
    // Sends what was still waiting, then lets go of the board within the
    // link's grace time.
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Status { ConnectionFail, Connecting, ConnectionOk, LedSendFail };
    enum class Delivery { Sent, NotConnected, Refused };

    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Winsock1_ConnectionEstablished();
    void Winsock1_ConnectionLost();

    // Sends the board one LED command, then lets pending events run and
    // pauses, so that the board can act before the next one. A command the
    // link refuses shows "LED Send - Fail" and neither runs events nor
    // pauses.
    void SendLedData(quint8 Data);
    void sendAndPause(quint8 Data);
    Delivery sendCommand(quint8 Data);
    void workThroughWaitingPresses();
    void closeAfterQueuedInput();

    Status requestConnection();
    void showStatus(Status status);
    static QString statusText(Status status);

    void createControls();
    void createFrameControls();
    void arrangeTabOrder();
    // The design's pixels, for the window's font: a font larger than the
    // design's grows every position and size alike, so that no text is cut.
    QRect scaled(QRect designPixels) const;
    QSize scaled(QSize designPixels) const;

    // In the order the window defines them.
    QPushButton *Command4 = nullptr;
    QLineEdit *Text2 = nullptr;
    QGroupBox *Frame1 = nullptr;
    PictureButton *Command2 = nullptr;
    QLineEdit *Text4 = nullptr;
    PictureButton *Command1 = nullptr;
    QLineEdit *Text1 = nullptr;
    PictureButton *Command3 = nullptr;
    StatusLine *Label1 = nullptr;
    std::unique_ptr<ClientSocket> Winsock1;
    QLabel *Image1 = nullptr;

    bool Connected = false;

    // Made before fontScale_, which loads the font database: the
    // photograph decodes meanwhile.
    PictureDecoding photograph_;
    const qreal fontScale_;

    std::chrono::milliseconds ledPause_;
    InterruptiblePause pause_;
    // Presses under way, each inside the event processing of the one before.
    int nestedPresses_ = 0;
    // Presses made beyond the deepest nesting allowed, in click order.
    std::deque<quint8> waitingPresses_;
    bool closed_ = false;
};
