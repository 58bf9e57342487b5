#pragma once
// Names and dates of the daily log files: Sirelo_YYYY-MM-DD.log and Sirelo_YYYY-MM-DD_N.log.

#include <ctime>
#include <string>

namespace logfiles {

// The local date of when as YYYYMMDD; 0 when the local time cannot be had.
int DateKey(std::time_t when);

// "_YYYY-MM-DD" of the local date of when (the year with all its digits); empty when the local
// time cannot be had.
std::string DateSuffix(std::time_t when);

// The date key of a day file or roll file name; 0 for any other name.
int DateKeyOfFileName(const std::string& name);

// Deletes in dir (ending with "/") every day file and roll file of a date that lies maxDay or
// more days before the local date of now (maxDay below 1 is used as 1, so the current day is
// never touched). Failures are ignored. Returns the number of files deleted.
int RemoveDaysUpTo(const std::string& dir, std::time_t now, int maxDay);

}  // namespace logfiles
