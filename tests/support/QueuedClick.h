#pragma once

class QAbstractButton;

// Posts a left click on the button's centre to the event queue, as a click
// made while the window is busy waits there until events run again.
void queueClick(QAbstractButton *target);
