#pragma once
// The directory that holds the monitor's settings file ("Sirelo.ini") and its "Log/" folder.

#include <string>

// The running executable's directory with its trailing "/" (empty when unknown), or the
// directory set with SetModuleDirOverride. Any thread.
std::string GetModuleDir();

// Makes GetModuleDir return dir (a trailing "/" is added when missing) for the rest of the
// process; an empty dir restores the executable's directory. For tests and tools that must
// not write beside the executable. Call before any settings or log object is created.
void SetModuleDirOverride(const std::string& dir);
