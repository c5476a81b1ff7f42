/*
 * Builds a fixed 462 by 385 window from plain Qt widgets at hand-set positions, without layouts.
 * Of its buttons, LED ON is the one connected: its click encodes the command and writes it to
 * socket_ within the handler. Without a socket the click does nothing.
 */
#include "BareWindow.h"

#include "LedCommand.h"

#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QToolButton>

namespace {

QToolButton *pictureButton(
    QWidget *parent, const QString &caption, const QString &picture, QRect geometry)
{
    auto *button = new QToolButton(parent);
    button->setGeometry(geometry);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(QIcon(picture));
    button->setIconSize(QImageReader(picture).size());
    return button;
}

} // namespace

BareWindow::BareWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Bare window"));
    resize(462, 385);
    (new QPushButton(QStringLiteral("SEND"), this))->setGeometry(360, 264, 89, 25);
    (new QLineEdit(QStringLiteral("Send Data"), this))->setGeometry(16, 272, 337, 18);
    // Children of the frame are placed relative to it: LED ON at (240, 16) sits at (256, 304) in
    // the window.
    auto *frame = new QGroupBox(this);
    frame->setGeometry(16, 288, 433, 89);
    pictureButton(frame, QStringLiteral("LED OFF"), QStringLiteral(":/assets/lamp-green.jpg"),
        {336, 16, 89, 65});
    (new QLineEdit(QStringLiteral("5000"), frame))->setGeometry(8, 40, 121, 18);
    pictureButton(frame, QStringLiteral("Connection"), QStringLiteral(":/assets/connection.jpg"),
        {144, 16, 89, 65});
    (new QLineEdit(QStringLiteral("127.0.0.1"), frame))->setGeometry(8, 16, 121, 18);
    ledOn_ = pictureButton(
        frame, QStringLiteral("LED ON"), QStringLiteral(":/assets/lamp-on.jpg"), {240, 16, 89, 65});
    (new QLabel(QStringLiteral("Connection - OK"), frame))->setGeometry(8, 64, 121, 25);
    auto *photograph = new QLabel(this);
    photograph->setGeometry(16, 0, 449, 270);
    photograph->setPixmap(QPixmap(QStringLiteral(":/assets/board.jpg")));
    // Created last, the photograph would cover its siblings; it reaches y 269 and SEND starts at
    // 264.
    photograph->lower();

    connect(ledOn_, &QAbstractButton::clicked, this, [this] {
        if (socket_) {
            const auto message = LedCommand::encode(LedCommand::on);
            socket_->write(reinterpret_cast<const char *>(message.data()), message.size());
            // write() only buffers; flush() hands the bytes to the system now instead of on return
            // to the event loop.
            socket_->flush();
        }
    });
}
