#pragma once

#include <QObject>

#include <chrono>
#include <optional>

// Plays Qt's bridge to the accessibility bus, installed as an application
// event filter: holds every real key event, then posts a copy to its window
// after the hold, as the bridge does once the bus has answered; with no
// hold given, keeps it for good, as a screen reader does with a key of its
// own.
class HoldingBridge : public QObject {
public:
    explicit HoldingBridge(std::optional<std::chrono::milliseconds> hold) : hold_(hold) { }

protected:
    bool eventFilter(QObject *target, QEvent *event) override;

private:
    std::optional<std::chrono::milliseconds> hold_;
};
