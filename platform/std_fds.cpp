#include "platform/std_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool OpenClosedStandardFds() {
    bool ok = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            ok = false;
            continue;
        }
        // The lowest free number is fd itself, as those below it are open by now.
        if (opened != fd) {
            ok = ::dup2(opened, fd) == fd && ok;
            ::close(opened);
        }
    }
    return ok;
}

}  // namespace platform
