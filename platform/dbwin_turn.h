#pragma once
// Internal to the debug channel: the writers' turn, a ticket lock in the shared turn object
// (layout and rules in platform/dbwin.h). One object per writer process, used by one thread
// at a time (the writer's per-process gate); the shared words are used atomically.

#include <chrono>
#include <cstdint>

#include "platform/dbwin.h"

namespace platform::dbwin::detail {

class WriterTurn {
public:
    using Clock = std::chrono::steady_clock;

    // turn: the mapped turn object, or nullptr (no turn: Take succeeds at once).
    explicit WriterTurn(TurnLayout* turn = nullptr) : m_turn(turn) {}

    // Waits until this writer's ticket is served, at most until deadline. False on time-out;
    // the ticket is then given up, so nobody waits for it.
    bool Take(Clock::time_point deadline);

    // Serves the next ticket. Call once after a Take that returned true.
    void Leave();

private:
    std::uint32_t NewTicket();
    // The served ticket s has not moved for a while: serves the next one when its writer is
    // gone. unrecordedSince: when s was first seen without a recorded writer.
    void MendStalled(std::uint32_t s, Clock::time_point unrecordedSince);
    void Advance(std::uint32_t from);

    TurnLayout* m_turn;
    std::uint32_t m_ticket = 0;
};

// True when process pid no longer runs: gone, or a zombie that has not been reaped.
bool ProcessGone(std::uint32_t pid);

}  // namespace platform::dbwin::detail
