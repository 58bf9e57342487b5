#pragma once
// The monitor without windows: the single-instance lock, the settings, the filter, the log
// store and the capture, with every kept line printed to standard output as "[pid]" TAB text
// (a line feed added when the text has none). Runs until SIGINT or SIGTERM.

#include <cstdio>

// Returns the process exit status: 0 after an orderly stop, 1 when another monitor runs
// ("只能运行一个实例" on standard error).
int RunHeadless(std::FILE* out = stdout);
