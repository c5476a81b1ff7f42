#pragma once

#include "Form1.h"

#include <chrono>
#include <memory>

class ClientSocket;

// The program's window as a test opens it: on the link given (by default
// the real one), shown on the test's screen. Used as a pointer to it.
class WindowFixture {
public:
    // False once the window has failed to appear.
    [[nodiscard]] bool open(std::unique_ptr<ClientSocket> link = {},
        std::chrono::milliseconds ledPause = Form1::defaultLedPause);
    // Destroys the window, which lets go of the board.
    void reset() { window_.reset(); }

    Form1 *get() const { return window_.get(); }
    Form1 *operator->() const { return window_.get(); }

private:
    std::unique_ptr<Form1> window_;
};
