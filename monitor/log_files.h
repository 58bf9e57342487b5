#pragma once
// Names and dates of the daily log files (Sirelo_YYYY-MM-DD.log and Sirelo_YYYY-MM-DD_N.log)
// and the head of every record. Any thread.

#include <cstdint>
#include <ctime>
#include <string>

namespace logfiles {

// Appends "[pid]" and a TAB, the head of a record in the day files and on standard output.
void AppendRecordHead(std::string& out, int pid);

// The deepest history RemoveDaysUpTo looks back to (about 2,700 years).
constexpr int kMaxDayLimit = 1000000;

// The local date of when as YYYYMMDD (64 bits: any year the system can convert fits); 0
// when the local time cannot be had.
std::int64_t DateKey(std::time_t when);

// "_YYYY-MM-DD" of the local date of when (the year with all its digits); empty when the local
// time cannot be had.
std::string DateSuffix(std::time_t when);

// The date key of a day file or roll file name; 0 for any other name.
std::int64_t DateKeyOfFileName(const std::string& name);

// Deletes in dir (ending with "/") every day file and roll file of a date that lies maxDay or
// more days before the local date of now. maxDay is used within 1 and kMaxDayLimit, so the
// current day is never touched and no value overflows the date arithmetic. Failures are
// ignored. Returns the number of files deleted.
int RemoveDaysUpTo(const std::string& dir, std::time_t now, int maxDay);

}  // namespace logfiles
