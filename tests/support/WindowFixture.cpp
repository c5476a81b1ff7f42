/*
 * Builds and shows the window, then runs events until it is exposed or Qt's default timeout
 * passes.
 */
#include "WindowFixture.h"

#include "ClientSocket.h"

#include <QTest>

bool WindowFixture::open(std::unique_ptr<ClientSocket> link, std::chrono::milliseconds ledPause)
{
    window_ = std::make_unique<Form1>(std::move(link), ledPause);
    window_->show();
    return QTest::qWaitForWindowExposed(window_.get());
}
