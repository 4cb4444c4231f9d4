#include "BackgroundWork.h"

#include "TilePipeline.h"

#include <QEventLoop>

#include <exception>

namespace tw::ui {

void BackgroundWork::Task::progress(std::size_t done, std::size_t total) const {
    // Each report repaints a progress bar on the cores the work itself uses.
    const auto now = std::chrono::steady_clock::now();
    if (now - reported_ < std::chrono::milliseconds(50)) return;
    reported_ = now;
    owner_.handBack(generation_, [owner = &owner_, done, total] {
        if (owner->progress_) owner->progress_(done, total);
    });
}

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent) {}

BackgroundWork::~BackgroundWork() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_ = nullptr;
        if (runningCancelled_) runningCancelled_->store(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundWork::submit(Job job, Failed failed, Progress progress) {
    failed_ = std::move(failed);
    progress_ = std::move(progress);
    busy_ = true;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(job);
        waitingGeneration_ = ++generation_;
        if (runningCancelled_) runningCancelled_->store(true);
        start = !running_;
        running_ = true;
    }
    if (start) {
        // A thread that has finished its last piece is on its way out: let it end first.
        if (thread_.joinable()) thread_.join();
        thread_ = std::thread([this] { serve(); });
    }
    wake_.notify_all();
}

void BackgroundWork::cancel() {
    ++generation_;
    busy_ = false;
    std::lock_guard lock(mutex_);
    waiting_ = nullptr;
    if (runningCancelled_) runningCancelled_->store(true);
}

void BackgroundWork::wait() {
    QEventLoop loop;
    // Every hand-back ends one round of the loop; the loop ends with the last one.
    while (busy_)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        ended = !running_;
    }
    // The thread decided to end before it handed the last result back.
    if (ended && thread_.joinable()) thread_.join();
}

void BackgroundWork::handBack(std::uint64_t generation, std::function<void()> call) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, call = std::move(call)] {
            if (generation == generation_) call();
        },
        Qt::QueuedConnection);
}

void BackgroundWork::serve() {
    for (;;) {
        Job job;
        std::uint64_t generation = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_) {
                running_ = false;
                return;
            }
            job = std::move(waiting_);
            waiting_ = nullptr;
            generation = waitingGeneration_;
            cancelled = std::make_shared<std::atomic<bool>>(false);
            runningCancelled_ = cancelled;
        }
        const Task task(*this, generation, cancelled);
        std::function<void()> deliver;
        bool last = false;
        try {
            deliver = job(task);
        } catch (const ExportAbandoned&) {
        } catch (const std::exception& e) {
            if (!task.cancelled()) {
                const std::string why = e.what();
                deliver = [this, why] {
                    if (failed_) failed_(why);
                };
            }
        } catch (...) {
            deliver = [this] {
                if (failed_) failed_("An unknown error stopped the work.");
            };
        }
        {
            std::lock_guard lock(mutex_);
            runningCancelled_.reset();
            // Decided before the hand-back, so that whoever sees the result knows whether
            // the thread is ending.
            last = stopping_ || !waiting_;
            if (last) running_ = false;
        }
        // A cancelled piece hands back nothing; the owner has moved on.
        if (!task.cancelled())
            handBack(generation, [this, deliver = std::move(deliver)] {
                busy_ = false;
                if (deliver) deliver();
            });
        if (last) return;
    }
}

} // namespace tw::ui
