#pragma once

// How the window's controls appear to screen readers where Qt's own
// answer does not serve: the status line as the window's status bar, its
// announcer as a notification, the window as a frame, and the text boxes
// read whole. To be called before any of them is first seen on the
// accessibility bus, so that Qt asks this factory rather than its own.
// Calls after the first do nothing.
void installAccessibleFactory();
