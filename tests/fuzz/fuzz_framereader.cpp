// Feeds the frame reader arbitrary streams in arbitrary pieces and checks
// that its frames and what is left give back the stream, that commands
// and skipped runs are what they say, and that the pieces change nothing
// but where a skipped run is cut.

#include "FrameReader.h"
#include "LedCommand.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Adds the frame, joining a skipped run to the one before it.
void append(std::vector<Frame> &frames, const Frame &frame)
{
    if (!frame.isCommand() && !frames.empty() && !frames.back().isCommand())
        frames.back().bytes.insert(
            frames.back().bytes.end(), frame.bytes.begin(), frame.bytes.end());
    else
        frames.push_back(frame);
}

void requireWellFormed(const std::vector<Frame> &fromOneFeed)
{
    for (std::size_t i = 0; i < fromOneFeed.size(); ++i) {
        const Frame &frame = fromOneFeed[i];
        if (frame.isCommand()) {
            require(frame.bytes.size() == LedCommand::size && frame.bytes[0] == LedCommand::lead);
        } else {
            require(!frame.bytes.empty());
            require(std::find(frame.bytes.begin(), frame.bytes.end(), LedCommand::lead)
                == frame.bytes.end());
            // One feed gives each run as one frame.
            require(i == 0 || fromOneFeed[i - 1].isCommand());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is cut into reads.
    const unsigned cutSeed = data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0, piece = 0; at < stream.size(); at += piece) {
        piece = std::min<std::size_t>(1 + (cutSeed + at) % 7, stream.size() - at);
        const std::vector<Frame> fromFeed = reader.feed(stream.subspan(at, piece));
        requireWellFormed(fromFeed);
        for (const Frame &frame : fromFeed)
            append(frames, frame);
    }

    std::vector<std::uint8_t> rebuilt;
    for (const Frame &frame : frames)
        rebuilt.insert(rebuilt.end(), frame.bytes.begin(), frame.bytes.end());
    const std::vector<std::uint8_t> pending = reader.pending();
    rebuilt.insert(rebuilt.end(), pending.begin(), pending.end());
    require(std::equal(rebuilt.begin(), rebuilt.end(), stream.begin(), stream.end()));

    FrameReader wholeReader;
    const std::vector<Frame> whole = wholeReader.feed(stream);
    require(whole.size() == frames.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        require(whole[i].kind == frames[i].kind && whole[i].bytes == frames[i].bytes);
    require(wholeReader.pending() == pending);
    return 0;
}
