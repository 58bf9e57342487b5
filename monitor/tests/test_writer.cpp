// A writer process for the capture tests:
//   monitor_test_writer COUNT TEXT   writes TEXT COUNT times into the debug channel and prints
//                                    how many lines were handed to a reader
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dbwin.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: monitor_test_writer COUNT TEXT\n", stderr);
        return 2;
    }
    const long count = std::atol(argv[1]);
    const char* text = argv[2];
    const auto pid = static_cast<std::uint32_t>(::getpid());
    long handed = 0;
    for (long i = 0; i < count; ++i)
        if (platform::dbwin::WriteLine(pid, text, std::strlen(text))) ++handed;
    std::printf("%ld\n", handed);
    return 0;
}
