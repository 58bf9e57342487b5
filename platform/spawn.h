#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts an executable file detached (not waited for, not a child that needs reaping)
// with the given arguments and the file's directory as working directory. A file without
// its run bit is run through /bin/sh. Returns false when the file is missing or cannot be
// started; no message is shown.
bool SpawnDetached(const std::string& file, const std::vector<std::string>& args);

}  // namespace platform
