/*
 * Wraps an eventfd and an inotify descriptor so that one poll can wait for either. Waiting
 * consumes nothing: after a wake the caller takes the signal with TryAcquire, and after a change
 * it drains the events with Rearm, or the next wait returns at once.
 */
#include "platform/dirwatch.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvane {

// Non-blocking, so that TryAcquire returns false on a zero count instead of waiting.
TWakeSemaphore::TWakeSemaphore() { fFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

TWakeSemaphore::~TWakeSemaphore() {
    if (fFd >= 0) close(fFd);
}

void TWakeSemaphore::Signal() {
    uint64_t one = 1;
    // The counter may exceed 1; TryAcquire reads it back to 0 in one go, which keeps the maximum of 1.
    while (write(fFd, &one, sizeof one) < 0 && errno == EINTR) {}
}

// A read returns the whole counter and zeroes it: after three signals the first call gives true
// and the next false.
bool TWakeSemaphore::TryAcquire() {
    uint64_t value = 0;
    ssize_t n;
    while ((n = read(fFd, &value, sizeof value)) < 0 && errno == EINTR) {}
    return n == sizeof value && value > 0;
}

bool TDirWatch::Open(const std::string& folder) {
    Close();
    fFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0) return false;
    // Names appearing, vanishing or moving, and files written (their size and date change); the
    // folder itself going away ends its listing too.
    const uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // Closing on failure makes IsOpen false, so a failed watch is not waited on.
    if (inotify_add_watch(fFd, folder.c_str(), kMask) < 0) {
        Close();
        return false;
    }
    return true;
}

TDirWatch& TDirWatch::operator=(TDirWatch&& other) noexcept {
    if (this != &other) {
        Close();
        fFd = other.fFd;
        other.fFd = -1;
    }
    return *this;
}

void TDirWatch::Close() {
    if (fFd >= 0) close(fFd);
    fFd = -1;
}

bool TDirWatch::Rearm() {
    if (fFd < 0) return false;
    // The buffer must hold at least one event with the longest file name, or read fails.
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = read(fFd, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // An empty queue is the normal end of the drain; any other result means the watch broke.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

TWaitResult WaitForWakeOrChange(const TWakeSemaphore& wake, const TDirWatch* watch) {
    // poll skips a negative descriptor, so without an open watch only the semaphore is waited on.
    pollfd fds[2] = {{wake.Fd(), POLLIN, 0}, {watch && watch->IsOpen() ? watch->Fd() : -1, POLLIN, 0}};
    for (;;) {
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return wrFailed;
        if (fds[0].revents & POLLIN) return wrWake;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return wrFailed;
        if (fds[1].revents & POLLIN) return wrChange;
        if (fds[1].revents & (POLLERR | POLLNVAL | POLLHUP)) return wrFailed;
    }
}

bool WaitForWake(const TWakeSemaphore& wake, int milliseconds) {
    pollfd fd{wake.Fd(), POLLIN, 0};
    for (;;) {
        const int r = poll(&fd, 1, milliseconds);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

} // namespace corvane
