#pragma once
// Helpers only the monitor's tests need; the generic ones (folders, files, child processes,
// waiting) are in the test kit.

#include <string>
#include <vector>

namespace montest {

// argv that runs monitor_test_writer (built beside the tests) with args.
std::vector<std::string> WriterArgv(const std::vector<std::string>& args);

// How often what stands in text (overlapping places counted).
std::size_t Count(const std::string& text, const std::string& what);

}  // namespace montest
