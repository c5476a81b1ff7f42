#pragma once

#include <QtGlobal>

// A TCP socket that listens on 127.0.0.1, on a port the system chose, for
// the boards that tests and benchmarks write on plain sockets; it closes
// with the object. When it cannot listen, the program ends, naming the
// board.
class LoopbackListener {
public:
    explicit LoopbackListener(const char *board);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    int descriptor() const { return descriptor_; }
    quint16 port() const { return port_; }

private:
    int descriptor_ = -1;
    quint16 port_ = 0;
};
