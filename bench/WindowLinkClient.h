#pragma once

#include "BoardClient.h"

#include <memory>

class TcpClientSocket;

// The window's link to the board, as the window uses it.
class WindowLinkClient : public BoardClient {
    Q_OBJECT

public:
    explicit WindowLinkClient(QObject *parent = nullptr);
    ~WindowLinkClient() override;

    void start(quint16 port) override;
    void press(bool on) override;
    void stop() override;

private:
    std::unique_ptr<TcpClientSocket> link_;
    bool established_ = false;
};
