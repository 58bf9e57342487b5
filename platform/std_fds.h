#pragma once
// Standard descriptors at start: a program started with descriptor 0, 1 or 2 closed would
// hand that number to the next file it opens (a lock file, a log file), and whatever it then
// prints would land there. Call first thing in main, from the only thread.

namespace platform {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for reading, 1 and 2
// for writing). False when one could not be opened.
bool OpenClosedStandardFds();

}  // namespace platform
