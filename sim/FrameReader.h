#pragma once

#include "LedCommand.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// One two-byte frame of the stream from the tool: an LED command when it
// starts with the lead byte, otherwise a malformed frame.
struct Frame {
    QByteArray bytes;

    bool isCommand() const { return static_cast<quint8>(bytes.front()) == LedCommand::lead; }
    quint8 value() const { return static_cast<quint8>(bytes.back()); }
};

// Cuts a byte stream into two-byte frames, whatever sizes the stream
// arrives in.
class FrameReader {
public:
    // Takes the next bytes of the stream; returns the frames they complete.
    QList<Frame> feed(QByteArrayView bytes);

    // What was left of a frame begun but not finished; empty on a frame
    // boundary.
    QByteArray pending() const { return pending_; }

private:
    QByteArray pending_;
};
