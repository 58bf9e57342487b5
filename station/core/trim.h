#pragma once
// The one trim of the station: removes leading and trailing characters of codes 0 to 32
// (spaces, tabs, line ends and the other control codes), as typed fields and service replies
// are cleaned before use. Pure functions; any thread.

#include <QString>
#include <string_view>

QString TrimControl(const QString& text);

// The same on bytes; the result views text.
std::string_view TrimControl(std::string_view text);
