// How long a click waits behind a key that the accessibility bridge took
// and never posted back, as happens with a key a screen reader keeps for
// itself: from the start of the click to its arrival at the box clicked.
// The key's press and its release each hold later input for at most the
// application's longest hold (250 ms), one after the other; each line
// gives the measured figures beside that bound of the two.

#include "Form1.h"
#include "HoldingBridge.h"
#include "OrderedInputApplication.h"
#include "RecordingSocket.h"
#include "Stats.h"

#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int clicks = 20;

// Sees when the box gets the click.
class PressSeen : public QObject {
public:
    std::optional<std::chrono::steady_clock::time_point> at;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            at = std::chrono::steady_clock::now();
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    OrderedInputApplication app(argc, argv);
    Form1 window(std::make_unique<RecordingSocket>());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window did not appear");
    auto *address = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *port = window.findChild<QLineEdit *>(QStringLiteral("Text4"));
    PressSeen seen;
    port->installEventFilter(&seen);
    HoldingBridge keepsEveryKey(std::nullopt);
    app.installEventFilter(&keepsEveryKey);

    std::vector<double> waitedMs;
    for (int i = 0; i < clicks; ++i) {
        QTest::keyClick(address, Qt::Key_7);
        seen.at.reset();
        const auto clicked = std::chrono::steady_clock::now();
        QTest::mouseClick(port, Qt::LeftButton);
        // The click waits in line behind the key.
        if (!QTest::qWaitFor([&] { return seen.at.has_value(); }))
            qFatal("the click never reached the box");
        waitedMs.push_back(std::chrono::duration<double, std::milli>(*seen.at - clicked).count());
    }
    std::printf("held-key-wait: median_ms=%.1f min_ms=%.1f max_ms=%.1f bound_ms=%lld clicks=%d\n",
        median(waitedMs), quantile(waitedMs, 0), quantile(waitedMs, 1),
        static_cast<long long>(2 * OrderedInputApplication::longestHold.count()), clicks);
    return 0;
}
