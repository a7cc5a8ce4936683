// A look at the whole frame on a thread of its own: the picture is copied and
// the caller goes on with the frames after it, collecting the faces a few
// frames later. A whole look at the smallest face's scale takes several
// frame times; frames need not wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "faces/face_detector.h"

namespace fmhost {

class BackgroundLook {
public:
    // Looks with `detector`, which no other thread may use while this lives.
    explicit BackgroundLook(FaceDetector& detector);
    ~BackgroundLook();
    BackgroundLook(const BackgroundLook&) = delete;
    BackgroundLook& operator=(const BackgroundLook&) = delete;

    // Copies `picture` and starts looking at it; a look still running is
    // finished first and its faces dropped.
    void Start(const I420View& picture);
    // Whether a look was started and not yet collected.
    bool Pending() const { return pending_; }
    // Waits for the look started last and gives its faces, valid until the
    // next Start; rethrows what the detector threw.
    std::span<const Detection> Collect();

private:
    void Run();

    FaceDetector& detector_;
    std::vector<uint8_t> bytes_;  // the picture, packed; grows only when frames do
    I420View picture_{};
    std::vector<Detection> found_;
    std::exception_ptr failure_;
    bool pending_ = false;  // the caller's own

    std::mutex lock_;
    std::condition_variable changed_;
    bool asked_ = false, done_ = false, stop_ = false;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace fmhost
