// Work off the window's thread, the one way the window runs it: a thread of its own runs
// one piece of work at a time; a newer piece cancels the one in flight (which sees
// task.cancelled() and stops early); progress, the result and any failure come back on
// the window's thread, and only for the newest piece. The thread runs only while there is
// work: it starts with the first piece and ends when none is left. The picture load, the
// result, its reduced views and the PNG save each have one of these.
#pragma once

#include "TilePipeline.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tw::ui {

class BackgroundWork : public QObject {
  public:
    // What a piece of work sees of its owner while it runs on the worker thread.
    class Task {
      public:
        bool cancelled() const { return cancelled_->load(std::memory_order_relaxed); }
        // Reports progress to the window's thread, at most 20 times a second.
        void progress(std::size_t done, std::size_t total) const;

      private:
        friend class BackgroundWork;
        Task(BackgroundWork& owner, std::uint64_t generation,
             std::shared_ptr<std::atomic<bool>> cancelled)
            : owner_(owner), generation_(generation), cancelled_(std::move(cancelled)) {}
        BackgroundWork& owner_;
        std::uint64_t generation_;
        std::shared_ptr<std::atomic<bool>> cancelled_;
        mutable std::chrono::steady_clock::time_point reported_{};
    };

    using Progress = std::function<void(std::size_t done, std::size_t total)>;
    using Failed = std::function<void(const std::string& description)>;

    explicit BackgroundWork(QObject* parent = nullptr);
    // Cancels the work in flight and waits for its thread to end.
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `work` on the worker thread once the piece in flight has stopped; its result
    // goes to `done`, an exception's description to `failed` (a cancelled piece reports
    // nothing), progress to `progress`: all on the window's thread.
    template <typename Result>
    void start(std::function<Result(const Task&)> work, std::function<void(Result)> done,
               Failed failed = {}, Progress progress = {}) {
        submit(
            [work = std::move(work), done = std::move(done)](const Task& task) mutable {
                auto result = std::make_shared<Result>(work(task));
                return std::function<void()>(
                    [done, result]() mutable { done(std::move(*result)); });
            },
            std::move(failed), std::move(progress));
    }

    // Stops the work in flight: it is asked to stop, and nothing of it comes back.
    void cancel();
    // Whether a piece of work has started and not yet handed back its result or failure.
    bool busy() const { return busy_; }
    // Processes the window's events until busy() is false and the thread has ended.
    void wait();

  private:
    using Job = std::function<std::function<void()>(const Task&)>;
    void submit(Job job, Failed failed, Progress progress);
    void serve();
    // Runs `call` on the window's thread if the piece of `generation` is still the newest.
    void handBack(std::uint64_t generation, std::function<void()> call);

    bool busy_ = false;
    std::uint64_t generation_ = 0; // of the newest piece; read on the window's thread only
    Failed failed_;
    Progress progress_;

    std::mutex mutex_;
    std::condition_variable wake_;
    Job waiting_;
    std::uint64_t waitingGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> runningCancelled_;
    bool stopping_ = false;
    bool running_ = false; // the thread is taking work; once false it ends without more
    std::thread thread_;
};

// The progress of a conversion that runs as a piece of background work: rows are
// reported to the window, and a cancel stops the conversion.
class TaskProgress final : public ExportProgress {
  public:
    explicit TaskProgress(const BackgroundWork::Task& task) : task_(task) {}
    bool rowDone(std::size_t tilesDone, std::size_t tileCount) override {
        task_.progress(tilesDone, tileCount);
        return !task_.cancelled();
    }
    bool keepAlive() override { return !task_.cancelled(); }

  private:
    const BackgroundWork::Task& task_;
};

} // namespace tw::ui
