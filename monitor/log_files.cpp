#include "monitor/log_files.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace logfiles {

void AppendRecordHead(std::string& out, int pid) {
    // Once per captured line, on the capture thread: no format string.
    char head[16] = {'['};
    char* end = std::to_chars(head + 1, head + sizeof head - 2, pid).ptr;
    *end++ = ']';
    *end++ = '\t';
    out.append(head, static_cast<std::size_t>(end - head));
}

namespace {

bool LocalDate(std::time_t when, std::tm* out) {
    return ::localtime_r(&when, out) != nullptr;
}

// Reads at least one decimal digit at pos; false when there is none.
bool Digits(std::string_view s, std::size_t& pos, long long& value, std::size_t maxDigits) {
    const std::size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// The key of a date: YYYYMMDD as a number.
std::int64_t KeyOf(std::int64_t year, unsigned month, unsigned day) {
    return year * 10000 + month * 100 + day;
}

}  // namespace

std::int64_t DateKey(std::time_t when) {
    std::tm t{};
    if (!LocalDate(when, &t) || t.tm_mday == 0) return 0;
    return KeyOf(static_cast<std::int64_t>(t.tm_year) + 1900, static_cast<unsigned>(t.tm_mon + 1),
                 static_cast<unsigned>(t.tm_mday));
}

std::string DateSuffix(std::time_t when) {
    std::tm t{};
    if (!LocalDate(when, &t)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "_%d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::int64_t DateKeyOfFileName(const std::string& name) {
    std::string_view s(name);
    constexpr std::string_view kPrefix = "Sirelo_";
    if (s.substr(0, kPrefix.size()) != kPrefix) return 0;
    std::size_t pos = kPrefix.size();
    long long y = 0, m = 0, d = 0, n = 0;
    if (!Digits(s, pos, y, 6) || pos >= s.size() || s[pos++] != '-') return 0;
    if (!Digits(s, pos, m, 2) || pos >= s.size() || s[pos++] != '-') return 0;
    if (!Digits(s, pos, d, 2)) return 0;
    if (pos < s.size() && s[pos] == '_') {
        ++pos;
        if (!Digits(s, pos, n, 9)) return 0;
    }
    if (s.substr(pos) != ".log") return 0;
    if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
    return y * 10000 + m * 100 + d;
}

int RemoveDaysUpTo(const std::string& dir, std::time_t now, int maxDay) {
    if (maxDay < 1) maxDay = 1;
    if (maxDay > kMaxDayLimit) maxDay = kMaxDayLimit;
    // Counted in calendar days from today's local date: a day of 23 or 25 hours (a change to or
    // from summer time) lies between them as one day.
    std::tm t{};
    if (!LocalDate(now, &t) || t.tm_mday == 0) return 0;
    using namespace std::chrono;
    const year_month_day target{sys_days{year{t.tm_year + 1900} / (t.tm_mon + 1) / t.tm_mday} -
                                days{maxDay}};
    const std::int64_t targetKey =
        KeyOf(int(target.year()), unsigned(target.month()), unsigned(target.day()));
    // A target before the first file date there can be (year 0) deletes nothing.
    if (targetKey <= 0) return 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const std::int64_t key = DateKeyOfFileName(name);
        if (key != 0 && key <= targetKey && ::unlink((dir + name).c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

}  // namespace logfiles
