#pragma once

#include <QPoint>

struct xcb_connection_t;

// The mouse as the X server plays it for a user: motion and button events
// made by the XTest extension on a connection of its own, so that they
// reach the window as real input does, through the server and the
// window's event queue. For a thread of its own; every call is sent at
// once.
class XTestMouse {
public:
    // On the display that DISPLAY names; fails with qFatal where the
    // server has no XTest.
    XTestMouse();
    ~XTestMouse();
    XTestMouse(const XTestMouse &) = delete;
    XTestMouse &operator=(const XTestMouse &) = delete;

    // To a point on the screen, in the server's pixels.
    void moveTo(QPoint point);
    void pressLeft();
    void releaseLeft();

private:
    void fake(unsigned char type, unsigned char detail, QPoint point = {});

    xcb_connection_t *connection_ = nullptr;
    unsigned int root_ = 0;
};
