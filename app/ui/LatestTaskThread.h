// One thread that runs the newest task handed to it: a newer task cancels the one in
// flight (which sees its flag and stops early) and replaces any that waits. The result
// view computes its tiles and its reduced pictures this way, never on the window's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tw::ui {

class LatestTaskThread {
  public:
    // A task polls `cancelled` and returns early once it is set.
    using Task = std::function<void(const std::atomic<bool>& cancelled)>;

    LatestTaskThread();
    // Cancels the running task, drops the waiting one and waits for the thread to end.
    ~LatestTaskThread();
    LatestTaskThread(const LatestTaskThread&) = delete;
    LatestTaskThread& operator=(const LatestTaskThread&) = delete;

    // Runs `task` as soon as the thread is free; the running task is asked to stop.
    void submit(Task task);
    // Asks the running task to stop and drops the waiting one.
    void cancel();

  private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    Task waiting_;
    std::shared_ptr<std::atomic<bool>> runningCancelled_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tw::ui
