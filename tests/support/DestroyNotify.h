#pragma once

#include <QtGlobal>

// Hands the application the X server's DestroyNotify for the window, as
// XCB would on another client's xdotool windowclose, and runs the events
// that it posts.
void tellWindowDestroyed(quint32 window);
