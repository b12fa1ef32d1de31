// Folder change notification over inotify: a watch on one folder that fires when entries are created,
// deleted, moved in or out, written or given new attributes, and a wake semaphore, with one wait for
// either.
#pragma once

#include <string>

namespace corvane {

// A binary semaphore (count 0 or 1) over an eventfd, so that it can be waited on beside a watch.
class TWakeSemaphore {
public:
    TWakeSemaphore();
    ~TWakeSemaphore();
    TWakeSemaphore(const TWakeSemaphore&) = delete;
    TWakeSemaphore& operator=(const TWakeSemaphore&) = delete;
    bool IsValid() const { return fFd >= 0; }
    void Signal();
    // Takes the count back to 0; true when it was signalled.
    bool TryAcquire();
    int Fd() const { return fFd; }

private:
    int fFd = -1;
};

class TDirWatch {
public:
    TDirWatch() = default;
    ~TDirWatch() { Close(); }
    TDirWatch(const TDirWatch&) = delete;
    TDirWatch& operator=(const TDirWatch&) = delete;
    // A watch opened on one thread can be handed to the one that waits on it.
    TDirWatch(TDirWatch&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }
    TDirWatch& operator=(TDirWatch&& other) noexcept;
    // Watches folder alone (not its subfolders); false when it cannot be watched.
    bool Open(const std::string& folder);
    void Close();
    bool IsOpen() const { return fFd >= 0; }
    // Consumes the pending events so that the next wait blocks until a new change; false when the
    // watch broke.
    bool Rearm();
    int Fd() const { return fFd; }

private:
    int fFd = -1;
};

enum TWaitResult { wrWake, wrChange, wrFailed };

// Waits without time limit for the semaphore or, when watch is open, for a change. The semaphore wins
// when both are ready; it is not acquired by the wait.
TWaitResult WaitForWakeOrChange(const TWakeSemaphore& wake, const TDirWatch* watch);
// Waits at most milliseconds for the semaphore (not acquired); true when it was signalled.
bool WaitForWake(const TWakeSemaphore& wake, int milliseconds);

} // namespace corvane
