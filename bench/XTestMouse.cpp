/*
 * Holds one xcb connection and the root window of its screen, and turns each move, press and
 * release into an XTest request; presses land wherever the last moveTo left the pointer.
 */
#include "XTestMouse.h"

#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
constexpr unsigned char leftButton = 1;
}

XTestMouse::XTestMouse()
{
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a non-null connection even on failure, so only this check tells.
    if (xcb_connection_has_error(connection_))
        qFatal("no connection to the X server");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // For a DISPLAY of ":0.1" screenNumber is 1: one step to the second screen.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    xcb_test_get_version_reply_t *version
        = xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr);
    if (!version)
        qFatal("the X server has no XTest extension");
    // xcb allocates replies with malloc; the caller frees them.
    free(version);
}

XTestMouse::~XTestMouse()
{
    xcb_disconnect(connection_);
}

void XTestMouse::moveTo(QPoint point)
{
    // Detail 0 makes the coordinates absolute, not relative.
    fake(XCB_MOTION_NOTIFY, 0, point);
}

void XTestMouse::pressLeft()
{
    fake(XCB_BUTTON_PRESS, leftButton);
}

void XTestMouse::releaseLeft()
{
    fake(XCB_BUTTON_RELEASE, leftButton);
}

// Sent at once, without waiting for the server: a moment taken just before
// the call is the moment the user's finger moved.
void XTestMouse::fake(unsigned char type, unsigned char detail, QPoint point)
{
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_,
        static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()), 0);
    // Without the flush, the request could sit in xcb's output buffer.
    xcb_flush(connection_);
}
