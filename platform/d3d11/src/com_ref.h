// A counted reference to a COM-style object: AddRef on copy, Release on drop.
#pragma once

#include <utility>

namespace d3d11vk {

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : object_(object) {  // NOLINT: implicit, like a raw pointer
        if (object_) object_->AddRef();
    }
    ~Ref() { Reset(); }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(const Ref& other) {
        Ref copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }

    // Takes over a reference that the caller already holds.
    static Ref Adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    T* Detach() { return std::exchange(object_, nullptr); }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void Reset() {
        if (object_) std::exchange(object_, nullptr)->Release();
    }

private:
    T* object_ = nullptr;
};

}  // namespace d3d11vk
