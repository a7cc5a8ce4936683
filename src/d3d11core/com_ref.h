// Owns one reference to a Direct3D or COM object; releases it in one place.
#pragma once

#include <utility>

namespace facemosaic {

template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // For creation calls: releases what was held and hands out the slot.
    T** Put() {
        Reset();
        return &object_;
    }
    // A one-element array of the held pointer, for the *Set* calls that take arrays.
    T* const* AddressOf() const { return &object_; }

    void Reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

}  // namespace facemosaic
