#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One piece of the stream from the tool: an LED command, or bytes that
// were skipped because no command started with them.
struct Frame {
    enum class Kind { Command, Skipped };

    Kind kind;
    // A command's two bytes, or the bytes skipped.
    std::vector<std::uint8_t> bytes;

    bool isCommand() const { return kind == Kind::Command; }
    // A command's LED value.
    std::uint8_t value() const { return bytes.back(); }
};

// Cuts the byte stream from the tool into LED commands, whatever sizes it
// arrives in. A command is the lead byte and the byte after it, whatever
// that byte is. Where a command should start, bytes other than the lead
// byte are skipped up to the next lead byte, so that one stray byte hides
// no command after it.
class FrameReader {
public:
    // Takes the next bytes of the stream; returns the commands they
    // complete and, between them, each run of skipped bytes as one frame,
    // in stream order. A run that these bytes end in the middle of goes on
    // in the first frame of the next feed.
    std::vector<Frame> feed(std::span<const std::uint8_t> bytes);

    // The lead byte of a command whose value has not come yet, or nothing.
    std::vector<std::uint8_t> pending() const;

private:
    bool leadSeen_ = false;
};
