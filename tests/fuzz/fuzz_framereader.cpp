// Feeds the simulator's frame reader arbitrary streams in arbitrary pieces
// and checks that the frames and what is left give back the stream, cut
// at every second byte, whatever the pieces were.

#include "FrameReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is cut into reads.
    const unsigned cutSeed = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    FrameReader reader;
    QByteArray rebuilt;
    qsizetype frames = 0;
    for (qsizetype at = 0, piece = 0; at < stream.size(); at += piece) {
        piece = qMin<qsizetype>(1 + (cutSeed + at) % 7, stream.size() - at);
        for (const Frame &frame : reader.feed(QByteArrayView(stream).sliced(at, piece))) {
            if (frame.bytes.size() != 2 || frame.isCommand() != (frame.bytes.front() == 0x10))
                std::abort();
            rebuilt += frame.bytes;
            ++frames;
        }
    }
    if (frames != stream.size() / 2 || reader.pending().size() != stream.size() % 2)
        std::abort();
    if (rebuilt + reader.pending() != stream)
        std::abort();
    return 0;
}
