/*
 * Sends all text for standard output and error through one mutex, so that the progress line can be
 * cleared before other text and drawn again after it. Writes end in writeLocked, which the
 * progress line also reaches through its callback; it expects the mutex to be held and must not
 * take it again. Ticker runs a callback on its own thread, under a mutex of its own that it
 * releases for the call.
 */
#include "tools/DriverStreams.h"

#include "os/FileSystem.h"

DriverStreams::DriverStreams(Write write, StreamKind outputKind)
    : write_(std::move(write)), outputKind_(outputKind) {}

void DriverStreams::writeLocked(StandardStream stream, const std::string& text) {
    // Each stream has its own flag, so error output goes on after standard output fails; failure_
    // keeps only the first reason.
    bool& failed = stream == StandardStream::Output ? outputFailed_ : errorFailed_;
    if (failed || text.empty()) return;
    const std::errc error = write_(stream, text);
    if (error == std::errc{}) return;
    failed = true;
    if (!failure_)
        failure_ = std::string("cannot write to standard ") +
                   (stream == StandardStream::Output ? "output" : "error") + ": " + describe(error);
}

void DriverStreams::out(const std::string& text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Text going to a file cannot disturb the terminal, so the progress line stays as it is.
    if (!progress_ || outputKind_ == StreamKind::File) {
        writeLocked(StandardStream::Output, text);
        return;
    }
    progress_->clear();
    writeLocked(StandardStream::Output, text);
    // Through a pipe the text reaches the terminal only when the reader writes it there:
    // the line comes back with the next redraw, a moment later.
    if (outputKind_ == StreamKind::Terminal) progress_->restore();
}

void DriverStreams::err(const std::string& text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (progress_) progress_->clear();
    writeLocked(StandardStream::Error, text);
    if (progress_) progress_->restore();
}

void DriverStreams::showProgress(ProgressLine::Now now, ProgressLine::Width width,
                                 ProgressLine::Counts counts,
                                 std::chrono::milliseconds quietStart) {
    const std::lock_guard<std::mutex> hold(mutex_);
    progress_.emplace(
        std::move(now), std::move(width),
        [this](const std::string& text) { writeLocked(StandardStream::Error, text); },
        std::move(counts), quietStart);
}

// The mutex is held during the call and is not recursive: a callback that uses out() or err() of
// this object would deadlock.
void DriverStreams::withProgress(const std::function<void(ProgressLine&)>& call) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (progress_) call(*progress_);
}

std::optional<std::string> DriverStreams::failure() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return failure_;
}

bool DriverStreams::failed() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return failure_.has_value();
}

Ticker::Ticker(std::chrono::milliseconds period, std::function<void()> tick)
    : thread_([this, period, tick = std::move(tick)] {
          std::unique_lock<std::mutex> hold(mutex_);
          // False means the period ran out without an end, so it is time to tick. The predicate
          // also covers spurious wake-ups and an end set during a tick.
          while (!wake_.wait_for(hold, period, [this] { return end_; })) {
              hold.unlock();
              tick();
              hold.lock();
          }
      }) {}

Ticker::~Ticker() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        end_ = true;
    }
    wake_.notify_all();
    // Waits for a tick in progress, so whatever the callback uses must outlive the Ticker.
    thread_.join();
}
