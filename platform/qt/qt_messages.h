#pragma once
// Qt's own messages (warnings, and what a program logs through Qt) on the error output, as Qt
// words them, without waiting for room and without SIGPIPE: an error output that nobody reads,
// or whose reader has gone, must not hold up or end the program. Install before the
// application object is made, so that its own messages go this way too.

namespace platform::qt {

void SendQtMessagesToErrorOutput();

}  // namespace platform::qt
