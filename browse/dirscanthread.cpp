#include "browse/kfiledir.h"

namespace corvane {

namespace {
constexpr int kChangeBatchMs = 100;
} // namespace

// The state of one hand-over of RefreshView to the user-interface thread. It outlives the thread when
// a posted call is still queued: the call then finds Cancelled and does nothing.
struct DirScanThread::THandOver {
    bool Done = false;
    bool Cancelled = false;
};

DirScanThread::DirScanThread(TFileListView* list) : FileListView(list) {}

DirScanThread::~DirScanThread() {
    RequestTerminate();
    wait();
}

void DirScanThread::SetFolder(const std::string& folder) {
    TDirWatch watch;
    // A folder that cannot be watched leaves only the semaphore to wait for: the next folder.
    if (!folder.empty()) watch.Open(folder);
    std::lock_guard<std::mutex> lock(fLock);
    Folder = folder;
    // Closing a watch waits for the kernel (milliseconds): a watch not yet taken over is closed by
    // the watcher, not on this thread.
    if (fNextPending) fRetired.push_back(std::move(fNextHandle));
    fNextHandle = std::move(watch);
    fNextPending = true;
}

void DirScanThread::Suspend() {
    std::lock_guard<std::mutex> lock(fLock);
    fSuspended = true;
}

void DirScanThread::Resume() {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fSuspended = false;
    }
    fCond.notify_all();
}

bool DirScanThread::IsSuspended() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fSuspended;
}

void DirScanThread::RequestTerminate() {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fTerminated = true;
        if (fHandOver) fHandOver->Cancelled = true;
    }
    fCond.notify_all();
    WakeSemaphore.Signal();
}

bool DirScanThread::WaitRunnable(bool needFolder) {
    std::unique_lock<std::mutex> lock(fLock);
    fCond.wait(lock, [&] { return fTerminated || (!fSuspended && (!needFolder || !Folder.empty())); });
    return !fTerminated;
}

bool DirScanThread::CallRefresh() {
    auto handOver = std::make_shared<THandOver>();
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fTerminated) return false;
        fHandOver = handOver;
    }
    TFileListView* list = FileListView;
    std::mutex* lockPtr = &fLock;
    std::condition_variable* cond = &fCond;
    // Posted to the list: a call still queued when the list goes is dropped with it.
    QMetaObject::invokeMethod(
        list,
        [handOver, list, lockPtr, cond] {
            {
                std::lock_guard<std::mutex> lock(*lockPtr);
                if (handOver->Cancelled) return;
            }
            list->RefreshView();
            {
                std::lock_guard<std::mutex> lock(*lockPtr);
                handOver->Done = true;
            }
            cond->notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(fLock);
    fCond.wait(lock, [&] { return handOver->Done || fTerminated; });
    fHandOver.reset();
    return !fTerminated;
}

void DirScanThread::run() {
    for (;;) {
        // Set-up: wait for a folder (and for being resumed), then watch it.
        if (!WaitRunnable(true)) break;
        {
            // A wake without a new folder (the semaphore was signalled twice) keeps the open watch.
            std::vector<TDirWatch> retired;
            {
                std::lock_guard<std::mutex> lock(fLock);
                if (fNextPending) {
                    retired.push_back(std::move(ChangeHandle));
                    ChangeHandle = std::move(fNextHandle);
                    fNextPending = false;
                }
                for (TDirWatch& w : fRetired) retired.push_back(std::move(w));
                fRetired.clear();
            }
            // Closed with the lock let go: the list's thread takes it to change folders.
            retired.clear();
        }
        bool again = false;
        while (!again) {
            TWaitResult r = WaitForWakeOrChange(WakeSemaphore, &ChangeHandle);
            {
                std::lock_guard<std::mutex> lock(fLock);
                if (fTerminated) {
                    ChangeHandle.Close();
                    return;
                }
            }
            if (r == wrWake) {
                WakeSemaphore.TryAcquire();
                again = true;
            } else if (r == wrChange) {
                // A program writing a file reports every write: the changes of a short while make
                // one refresh. A wake (a new folder, the end) cuts the wait short.
                if (WaitForWake(WakeSemaphore, kChangeBatchMs)) continue;
                // Take the pending events before the refresh: changes made while it runs stay pending
                // and give one more refresh afterwards.
                if (!ChangeHandle.Rearm()) {
                    ChangeHandle.Close();
                    return;
                }
                if (!WaitRunnable(false) || !CallRefresh()) {
                    ChangeHandle.Close();
                    return;
                }
            } else {
                ChangeHandle.Close();
                return;
            }
        }
    }
    ChangeHandle.Close();
}

} // namespace corvane
