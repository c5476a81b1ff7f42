#include "DestroyedWindowWatch.h"

#include <QCoreApplication>
#include <QWidget>

#include <cstdint>

namespace {

// The X11 protocol's DestroyNotify event, as XCB hands it over (the layout
// of xcb_destroy_notify_event_t), which a window's owner receives.
constexpr std::uint8_t destroyNotify = 17;

struct DestroyNotifyEvent {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

} // namespace

DestroyedWindowWatch::DestroyedWindowWatch(QWidget *window) : QObject(window), window_(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DestroyedWindowWatch::~DestroyedWindowWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DestroyedWindowWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const DestroyNotifyEvent *>(message);
    // With the highest bit set, another client sent the event itself.
    if (event->responseType != destroyNotify)
        return false;
    if (window_->internalWinId() != 0 && event->window == window_->internalWinId())
        emit windowDestroyed();
    return false;
}
