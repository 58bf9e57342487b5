// Linked into every test program: the environment a test needs is set by the test itself, so
// `ctest` works in any build folder, not only under the test script.
//
// - Windows use the offscreen platform unless QT_QPA_PLATFORM names another one.
// - Without XDG_RUNTIME_DIR (lock files and the like live there), the program gets a private
//   runtime folder of its own (mode 0700), removed when it exits.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_runtimeDir;

void RemoveRuntimeDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_runtimeDir, ec);
}

struct TestEnvironment {
    TestEnvironment() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && *runtime != '\0') return;
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                            "/vemora-test-runtime-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) return;  // mkdtemp creates it 0700
        g_runtimeDir = templ;
        ::setenv("XDG_RUNTIME_DIR", g_runtimeDir.c_str(), 1);
        std::atexit(RemoveRuntimeDir);
    }
};

const TestEnvironment g_environment;

}  // namespace
