/*
 * Strips codes 0 to 32 from both ends of a QString or a byte view. Both overloads share one range
 * finder that reads the code at each position through a callback.
 */
#include "station/core/trim.h"

#include <utility>

namespace {

// The first kept position and one past the last one, by the code at each position.
template <typename CodeAt>
std::pair<qsizetype, qsizetype> KeptRange(qsizetype size, CodeAt codeAt) {
    qsizetype begin = 0;
    qsizetype end = size;
    while (begin < end && codeAt(begin) <= 32) ++begin;
    while (end > begin && codeAt(end - 1) <= 32) --end;
    // For example, "\t ab \n" of size 6 gives begin 2 and end 4, which keeps "ab". Text made only
    // of such codes gives begin equal to end, which is an empty result.
    return {begin, end};
}

}  // namespace

QString TrimControl(const QString& text) {
    const auto [begin, end] =
        KeptRange(text.size(), [&text](qsizetype i) { return unsigned{text.at(i).unicode()}; });
    return text.mid(begin, end - begin);
}

std::string_view TrimControl(std::string_view text) {
    const auto [begin, end] = KeptRange(static_cast<qsizetype>(text.size()), [text](qsizetype i) {
        // Going through unsigned char makes bytes 0x80 to 0xFF read as 128 to 255, not as negative
        // values that would pass the <= 32 test and be trimmed.
        return unsigned{static_cast<unsigned char>(text[static_cast<std::size_t>(i)])};
    });
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}
