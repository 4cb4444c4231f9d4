/*
 * Runs submitted tasks one at a time on one worker thread and holds at most one waiting task.
 * submit, cancel and the destructor change state under mutex_ and raise the running task's flag,
 * while serve takes tasks under the same lock and runs them unlocked.
 */
#include "LatestTaskThread.h"

namespace tw::ui {

// The thread starts after the other members exist, because thread_ is declared last.
LatestTaskThread::LatestTaskThread() : thread_([this] { serve(); }) {}

LatestTaskThread::~LatestTaskThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_ = nullptr;
        if (runningCancelled_) runningCancelled_->store(true);
    }
    wake_.notify_all();
    thread_.join();
}

void LatestTaskThread::submit(Task task) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(task);
        if (runningCancelled_) runningCancelled_->store(true);
    }
    wake_.notify_all();
}

void LatestTaskThread::cancel() {
    std::lock_guard lock(mutex_);
    waiting_ = nullptr;
    if (runningCancelled_) runningCancelled_->store(true);
}

void LatestTaskThread::serve() {
    for (;;) {
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            // stopping_ is tested before the waiting task is taken, so a task still waiting at
            // shutdown is dropped without running.
            if (stopping_) return;
            task = std::move(waiting_);
            waiting_ = nullptr;
            // Each task gets a new flag, shared so that submit and cancel can raise it while the
            // task reads it.
            cancelled = std::make_shared<std::atomic<bool>>(false);
            runningCancelled_ = cancelled;
        }
        try {
            task(*cancelled);
        } catch (...) {
            // A task reports its own failures; nothing may end the thread.
        }
        std::lock_guard lock(mutex_);
        // Cleared so that a later submit or cancel does not raise the flag of a task that has
        // finished.
        runningCancelled_.reset();
    }
}

} // namespace tw::ui
