// Writes lines from two threads through our writer, for the concurrent-writer test:
//   dbwin_flood P COUNT   thread t writes COUNT lines "w<P>t<t>:<i>:" + ((i*37)%3000) letters
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dbwin.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int p = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    auto body = [p, count](int t) {
        for (int i = 0; i < count; ++i) {
            // Lengths vary so that a torn copy would show.
            std::string text = "w" + std::to_string(p) + "t" + std::to_string(t) + ":" +
                               std::to_string(i) + ":" +
                               std::string(static_cast<std::size_t>((i * 37) % 3000),
                                           static_cast<char>('a' + p));
            platform::dbwin::OutputDebugStringA(text.c_str());
        }
    };
    std::thread other(body, 1);
    body(0);
    other.join();
    return 0;
}
