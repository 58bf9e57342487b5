#pragma once
// The monitor without windows: the single-instance lock, the settings, the filter, the log
// store and the capture, with every kept line printed to standard output as one line,
// "[pid]" TAB escaped text (see CHeadlessOutput). Runs until SIGINT, SIGTERM or SIGHUP, which
// end it in order within about a second, also while standard output is blocked.

#include <cstdio>
#include <string>

// Returns the process exit status: 0 after an orderly stop, 1 when another monitor runs
// ("只能运行一个实例" on standard error), 2 when the instance lock or the debug channel is not
// the user's own or cannot be had (the reason, with the path and its owner, on standard
// error).
// Every kept line also goes to the syslog collector "host:port" given here, or else to the one
// in the settings (section "Forward", key "Syslog"); none when both are empty.
int RunHeadless(std::FILE* out = stdout, const std::string& syslogOverride = {});
