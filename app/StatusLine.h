#pragma once

#include <QLabel>

// The window's status line: a label that screen readers know as the
// window's status bar, by its text, and whose every new text they speak at
// once, without the user moving the focus.
//
// Screen readers drop the name changes of labels as noise (Orca 43 speaks
// a name change only for the focused object), and Qt 6.4 has no
// announcement API. So the line holds an announcer: an empty widget of one
// pixel that is a notification on the accessibility bus, named by the
// status and told as appearing anew with each new text, which Orca speaks
// at once. Nothing changes on screen. How both appear on the bus is
// installAccessibleFactory's.
class StatusLine : public QLabel {
    Q_OBJECT

public:
    // The announcer's object name, by which the accessibility factory
    // knows it.
    static const QString announcerName;

    explicit StatusLine(QWidget *parent = nullptr);

    // Shows the text and has it spoken, also when it was shown before.
    void announce(const QString &text);

private:
    QWidget *announcer_;
};
