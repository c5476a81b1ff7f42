#include "TcpClientSocket.h"

#include "AnswerTimeLimit.h"
#include "HostText.h"

#include <limits>

TcpClientSocket::TcpClientSocket(QObject *parent)
    : ClientSocket(parent), link_([this](std::uint64_t attempt, LinkThread::News news) {
          // Called on the link's thread; dropped if this object goes first.
          QMetaObject::invokeMethod(
              this, [this, attempt, news] { handleNews(attempt, news); }, Qt::QueuedConnection);
      })
{
}

TcpClientSocket::~TcpClientSocket() = default;

void TcpClientSocket::setRemoteHost(const QString &host)
{
    // The resolver reads a host up to its first NUL: a host with one inside
    // would be another host.
    if (host.contains(QChar::Null))
        throw SocketFailure("host contains a NUL character");
    remoteHost_ = hostFromText(host);
}

void TcpClientSocket::setRemotePort(qint32 port)
{
    if (port < 1 || port > std::numeric_limits<quint16>::max())
        throw SocketFailure("port out of range");
    remotePort_ = static_cast<quint16>(port);
}

void TcpClientSocket::Connect()
{
    if (!remotePort_)
        throw SocketFailure("no port set");
    ++attempt_;
    link_.open(remoteHost_.toStdString(), *remotePort_, attempt_,
        LinkThread::Clock::now() + answerTimeLimit);
}

LinkState TcpClientSocket::state() const
{
    return link_.state();
}

void TcpClientSocket::SendData(QByteArrayView bytes)
{
    if (state() != LinkState::Established)
        throw SocketFailure("no connection established");
    link_.send({reinterpret_cast<const std::uint8_t *>(bytes.data()),
        static_cast<std::size_t>(bytes.size())});
}

// The close takes the next number, so that news of the attempt it closes
// is old news.
void TcpClientSocket::Close()
{
    ++attempt_;
    link_.close(attempt_, LinkThread::Clock::now() + closeGrace);
}

// News of an attempt that a later Connect or Close replaced is old news.
void TcpClientSocket::handleNews(quint64 attempt, LinkThread::News news)
{
    if (attempt != attempt_)
        return;
    switch (news) {
    case LinkThread::News::Established:
        emit connectionEstablished();
        return;
    case LinkThread::News::Ended:
        emit connectionLost();
        return;
    }
}
