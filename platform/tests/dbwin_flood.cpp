// Writes lines through our writer, for the writer tests:
//   dbwin_flood P COUNT         thread t writes COUNT lines "w<P>t<t>:<i>:" + ((i*37)%3000)
//                               letters (two threads)
//   dbwin_flood timed COUNT TEXT  writes TEXT COUNT times and prints how many lines were
//                               handed to a reader and the longest one line took, in ms
//   dbwin_flood turn            takes the writers' turn, prints "holding", and leaves it
//                               when a line arrives on standard input (or dies holding it)
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dbwin.h"
#include "platform/dbwin_objects.h"
#include "platform/dbwin_turn.h"

namespace {

int Timed(long count, const char* text) {
    long handed = 0;
    long long longest = 0;
    for (long i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        handed += platform::dbwin::WriteLine(7, text, std::strlen(text)) ? 1 : 0;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        if (ms > longest) longest = ms;
    }
    std::printf("%ld %lld\n", handed, longest);
    return 0;
}

int HoldTurn() {
    using namespace platform::dbwin;
    detail::Problem problem;
    const int fd = detail::OpenOwnShm(TurnName(), detail::Create::no, &problem);
    if (fd < 0) return 3;
    void* p = ::mmap(nullptr, sizeof(TurnLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return 3;
    detail::WriterTurn turn(static_cast<TurnLayout*>(p));
    if (!turn.Take(std::chrono::steady_clock::now() + std::chrono::seconds(20))) return 4;
    std::printf("holding\n");
    std::fflush(stdout);
    char line[8];
    (void)!std::fgets(line, sizeof line, stdin);
    turn.Leave();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "timed") == 0) return Timed(std::atol(argv[2]), argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "turn") == 0) return HoldTurn();
    if (argc != 3) return 2;
    const int p = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    auto body = [p, count](int t) {
        for (int i = 0; i < count; ++i) {
            // Lengths vary so that a torn copy would show.
            std::string text =
                "w" + std::to_string(p) + "t" + std::to_string(t) + ":" + std::to_string(i) + ":" +
                std::string(static_cast<std::size_t>((i * 37) % 3000), static_cast<char>('a' + p));
            platform::dbwin::OutputDebugStringA(text.c_str());
        }
    };
    std::thread other(body, 1);
    body(0);
    other.join();
    return 0;
}
