/*
 * Builds a raw X11 event by hand and passes it through the application's native event filters, so
 * no X server takes part.
 */
#include "DestroyNotify.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

void tellWindowDestroyed(quint32 window)
{
    // The layout of xcb_destroy_notify_event_t.
    struct {
        quint8 responseType = 17; // DestroyNotify
        quint8 pad = 0;
        quint16 sequence = 0;
        quint32 event = 0;
        quint32 window = 0;
    } destroyNotify;
    destroyNotify.event = destroyNotify.window = window;
    qintptr result = 0;
    // The filters get a pointer into this stack frame, valid only during the call.
    QAbstractEventDispatcher::instance()->filterNativeEvent(
        "xcb_generic_event_t", &destroyNotify, &result);
    QCoreApplication::processEvents();
}
