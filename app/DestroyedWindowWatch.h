#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

// Tells when the window system destroys a window without asking it to
// close first, as another X11 client may (xdotool windowclose): Qt itself
// goes on as if the window were still there.
class DestroyedWindowWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit DestroyedWindowWatch(QWidget *window);
    ~DestroyedWindowWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void windowDestroyed();

private:
    QWidget *window_;
};
