#pragma once
#include <string>

namespace platform {

// The running executable's directory with exactly one trailing "/"; empty when unknown.
std::string GetModuleDir();

// The running executable's full path; empty when unknown.
std::string GetModulePath();

}  // namespace platform
