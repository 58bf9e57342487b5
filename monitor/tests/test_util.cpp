/*
 * Small helpers for the monitor tests: building the argv that runs the test writer, counting a
 * substring's occurrences, and fixed UTC times via timegm or by setting the process's TZ to UTC.
 */
#include "monitor/tests/test_util.h"

#include "testkit/testkit.h"

namespace montest {

std::vector<std::string> WriterArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testkit::TestBinPath("monitor_test_writer")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Searching again one byte past each match counts overlaps, so "aa" in "aaa" counts 2; an
    // empty what matches at every position up to text.size(), giving size + 1.
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace montest

#include "monitor/tests/log_test_support.h"

#include <cstdlib>
#include <ctime>

namespace montest {

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return ::timegm(&t);
}

void UseUtc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace montest
