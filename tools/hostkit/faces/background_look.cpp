/*
 * Runs face detection on a worker thread, one picture at a time, handing work over through a
 * mutex, a condition variable and the asked, done and stop flags. Start copies the picture and
 * raises asked; Run wakes, detects without holding the lock, then sets done; Collect waits for
 * done and returns the faces or rethrows the detector's exception. The destructor sets stop and
 * joins the thread.
 */
#include "faces/background_look.h"

#include <utility>

#include "i420_planes.h"

namespace fmhost {

BackgroundLook::BackgroundLook(FaceDetector& detector) : detector_(detector), thread_([this] { Run(); }) {}

BackgroundLook::~BackgroundLook() {
    {
        const std::lock_guard guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundLook::Start(const I420View& picture) {
    // Finishing a running look first keeps the worker from reading bytes_ while it is resized and
    // overwritten.
    if (pending_) Collect();
    bytes_.resize(PackedI420Size(picture.width, picture.height));
    const I420MutableView copy = PackedI420(std::span<uint8_t>(bytes_), picture.width, picture.height);
    CopyPixels(picture, copy);
    picture_ = PackedI420(std::span<const uint8_t>(bytes_), picture.width, picture.height);
    {
        const std::lock_guard guard(lock_);
        asked_ = true;
        // Clearing done makes Collect wait for this look, not the previous one.
        done_ = false;
    }
    changed_.notify_all();
    pending_ = true;
}

std::span<const Detection> BackgroundLook::Collect() {
    if (!pending_) return {};
    pending_ = false;
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return done_; });
    // The exchange clears the stored failure so a later look does not rethrow it.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return found_;
}

void BackgroundLook::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return asked_ || stop_; });
        // Stop is checked before asked, so a look requested just before destruction is dropped.
        if (stop_) return;
        asked_ = false;
        guard.unlock();
        // The picture and the faces are this thread's until it says done.
        try {
            const std::span<const Detection> seen = detector_.Detect(picture_);
            found_.assign(seen.begin(), seen.end());
        } catch (...) {
            found_.clear();
            failure_ = std::current_exception();
        }
        guard.lock();
        done_ = true;
        changed_.notify_all();
    }
}

}  // namespace fmhost
