/*
 * Runs one TcpClientSocket per attempt and reports its connectionLost as lost once the connection
 * was established, as failed before that.
 */
#include "WindowLinkClient.h"

#include "TcpClientSocket.h"

WindowLinkClient::WindowLinkClient(QObject *parent) : BoardClient(parent) { }

// Defined here because unique_ptr needs the complete TcpClientSocket to delete it.
WindowLinkClient::~WindowLinkClient() = default;

// Destroys the previous link, so a handler of lost or failed must defer this call to the event
// loop.
void WindowLinkClient::start(quint16 port)
{
    // A new link for each attempt, as nothing of the last one may linger.
    link_ = std::make_unique<TcpClientSocket>();
    established_ = false;
    connect(link_.get(), &ClientSocket::connectionEstablished, this, [this] {
        established_ = true;
        emit up();
    });
    connect(link_.get(), &ClientSocket::connectionLost, this, [this] {
        if (established_)
            emit lost();
        else
            emit failed();
    });
    link_->setRemoteHost(QStringLiteral("127.0.0.1"));
    link_->setRemotePort(port);
    link_->Connect();
}

void WindowLinkClient::press(bool on)
{
    // No terminating zero, so sizeof is 2.
    const char command[] = {'\x10', on ? '\x03' : '\x00'};
    if (link_ && link_->state() == LinkState::Established)
        link_->SendData(QByteArrayView(command, sizeof command));
}

void WindowLinkClient::stop()
{
    if (!link_)
        return;
    link_->Close();
    link_.reset();
}
