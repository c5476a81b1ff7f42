/*
 * Joins chunks into lines in partial_, which carries an unfinished line from one take() to the
 * next until finish() hands over the remainder.
 */
#include "InputLines.h"

bool InputLines::take(std::string_view chunk, const LineHandler &handler)
{
    while (!stopped_ && !chunk.empty()) {
        const std::size_t end = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, end);
        if (partial_.size() + piece.size() > longestLine) {
            // Fills partial_ to exactly longestLine bytes: with 4090 held and a piece of 10, six
            // are added. It is not cleared, because overlongStart() shows it.
            partial_.append(piece.substr(0, longestLine - partial_.size()));
            ++lineNumber_;
            overlong_ = stopped_ = true;
            break;
        }
        partial_.append(piece);
        if (end == std::string_view::npos)
            break;
        chunk.remove_prefix(end + 1);
        ++lineNumber_;
        stopped_ = !handler(partial_);
        partial_.clear();
    }
    return !stopped_;
}

bool InputLines::finish(const LineHandler &handler)
{
    if (stopped_)
        return false;
    stopped_ = true;
    if (partial_.empty())
        return true;
    ++lineNumber_;
    return handler(partial_);
}
