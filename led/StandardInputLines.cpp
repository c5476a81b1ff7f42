/*
 * Turns readiness of descriptor 0 into line signals: each wake-up does one read, appends it to a
 * buffer kept between calls and emits the complete lines found there.
 */
#include "StandardInputLines.h"

#include <cerrno>
#include <unistd.h>

namespace {
constexpr int standardInput = 0;
}

StandardInputLines::StandardInputLines(QObject *parent)
    : QObject(parent), notifier_(standardInput, QSocketNotifier::Read)
{
    connect(&notifier_, &QSocketNotifier::activated, this, &StandardInputLines::readAvailable);
}

// Called only when input is ready, so the read does not block.
void StandardInputLines::readAvailable()
{
    char chunk[4096];
    const ssize_t count = ::read(standardInput, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // The end of a stream stays readable, so an enabled notifier would fire without pause.
        notifier_.setEnabled(false);
        if (!unfinishedLine_.isEmpty())
            emit lineRead(QString::fromLocal8Bit(unfinishedLine_));
        unfinishedLine_.clear();
        emit ended();
        return;
    }
    unfinishedLine_.append(chunk, count);
    qsizetype lineEnd;
    while ((lineEnd = unfinishedLine_.indexOf('\n')) >= 0) {
        const QByteArray line = unfinishedLine_.left(lineEnd);
        // Removed before the emit, so a slot runs with only the following bytes buffered.
        unfinishedLine_.remove(0, lineEnd + 1);
        emit lineRead(QString::fromLocal8Bit(line));
    }
}
