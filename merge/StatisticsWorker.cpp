/*
 * Two counts under one mutex, samples landed and samples taken, pass a trace to the worker thread,
 * and a single condition variable announces each change to them. Each trace goes through start,
 * landed with growing totals, then finish.
 */
#include "merge/StatisticsWorker.h"

StatisticsWorker::StatisticsWorker() : thread_([this] { work(); }) {}

StatisticsWorker::~StatisticsWorker() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void StatisticsWorker::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || taken_ < landed_; });
        if (taken_ >= landed_) return;  // stopping, with nothing left to take
        const float* from = samples_ + taken_;
        const std::size_t count = landed_ - taken_;
        // The sums run without the lock, so landed can raise its count meanwhile. Nobody else
        // touches statistics_ then, as start and finish wait until taken_ equals landed_.
        hold.unlock();
        statistics_.add(from, count);
        hold.lock();
        taken_ += count;
        changed_.notify_all();
    }
}

void StatisticsWorker::start(const float* samples) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return taken_ == landed_; });
    samples_ = samples;
    landed_ = taken_ = 0;
    statistics_ = TraceStatistics();
}

void StatisticsWorker::landed(std::size_t count) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        landed_ = count;
    }
    changed_.notify_all();
}

TraceStatistics StatisticsWorker::finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return taken_ == landed_; });
    return statistics_;
}
