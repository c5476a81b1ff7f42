#include "UnansweringListener.h"

UnansweringListener::UnansweringListener()
{
    // Room for one waiting connection, taken by the first filler; the second
    // makes sure the queue is full before anyone else tries.
    server_.setListenBacklogSize(0);
    if (!server_.listen(QHostAddress::LocalHost))
        qFatal("cannot listen on 127.0.0.1");
    server_.pauseAccepting();
    filler_.connectToHost(QHostAddress::LocalHost, port());
    if (!filler_.waitForConnected(5000))
        qFatal("the filler connection was not answered");
    secondFiller_.connectToHost(QHostAddress::LocalHost, port());
}
