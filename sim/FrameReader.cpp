/*
 * Joins new bytes to the unfinished rest of the last call, so frames split between reads come out
 * whole.
 */
#include "FrameReader.h"

namespace {
constexpr qsizetype frameSize = LedCommand::size;
}

QList<Frame> FrameReader::feed(QByteArrayView bytes)
{
    pending_ += bytes;
    QList<Frame> frames;
    qsizetype start = 0;
    for (; pending_.size() - start >= frameSize; start += frameSize)
        frames.append(Frame{pending_.sliced(start, frameSize)});
    pending_.remove(0, start);
    return frames;
}
