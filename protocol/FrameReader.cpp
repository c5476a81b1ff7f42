/*
 * Cuts chunks of bytes into frames; leadSeen_ carries a lead byte from one feed() to the next, so
 * a command split between chunks comes out whole.
 */
#include "FrameReader.h"

#include "LedCommand.h"

#include <algorithm>

std::vector<Frame> FrameReader::feed(std::span<const std::uint8_t> bytes)
{
    std::vector<Frame> frames;
    auto next = bytes.begin();
    while (next != bytes.end()) {
        // Tested before the lead byte is, so 0x10 0x10 gives one command with value 0x10.
        if (leadSeen_) {
            frames.push_back({Frame::Kind::Command, {LedCommand::lead, *next}});
            leadSeen_ = false;
            ++next;
        } else if (*next == LedCommand::lead) {
            leadSeen_ = true;
            ++next;
        } else {
            const auto nextLead = std::find(next, bytes.end(), LedCommand::lead);
            frames.push_back({Frame::Kind::Skipped, {next, nextLead}});
            next = nextLead;
        }
    }
    return frames;
}

std::vector<std::uint8_t> FrameReader::pending() const
{
    if (leadSeen_)
        return {LedCommand::lead};
    return {};
}
