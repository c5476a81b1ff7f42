#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Standard input cut into lines as it arrives, in chunks of any size, with
// memory bounded by the longest line allowed: a line that grows past it is
// a fault at once, without waiting for its end.
class InputLines {
public:
    static constexpr std::size_t longestLine = 4096;

    // Called with each whole line, without its line end; returns false to
    // take no more.
    using LineHandler = std::function<bool(std::string_view line)>;

    // Returns false once a line is too long (see overlongStart()) or the
    // handler took no more; nothing is taken after that.
    bool take(std::string_view chunk, const LineHandler &handler);
    // The end of input: a last line without a line end counts too.
    bool finish(const LineHandler &handler);

    // Where the overlong line begins, for the message; empty before one.
    std::string_view overlongStart() const { return overlong_ ? partial_ : std::string_view(); }
    // The number of the line read last, or of the overlong one.
    int lineNumber() const { return lineNumber_; }

private:
    std::string partial_;
    int lineNumber_ = 0;
    bool overlong_ = false;
    bool stopped_ = false;
};
