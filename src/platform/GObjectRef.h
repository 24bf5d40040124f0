#pragma once

#include <glib-object.h>

#include <utility>

namespace nuvex {

// Owns one reference to a GObject. Whether a pointer's reference is taken over or a new one is
// added is said at the call site: adopt() for "transfer full", retain() for "transfer none".
template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    static GObjectRef adopt(T* object) { return GObjectRef(object); }
    static GObjectRef retain(T* object) {
        if (object) g_object_ref(object);
        return GObjectRef(object);
    }

    GObjectRef(const GObjectRef& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectRef& operator=(const GObjectRef& other) {
        if (this != &other) *this = retain(other.object_);
        return *this;
    }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~GObjectRef() { reset(); }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// One connected GObject signal handler, disconnected when this owner goes away. It holds the
// instance weakly: if the instance is already finalized there is nothing left to disconnect.
class SignalHandler {
public:
    SignalHandler() = default;
    SignalHandler(gpointer instance, gulong id) : id_(id) { g_weak_ref_init(&instance_, instance); }
    SignalHandler(const SignalHandler&) = delete;
    SignalHandler& operator=(const SignalHandler&) = delete;
    SignalHandler(SignalHandler&& other) noexcept : id_(std::exchange(other.id_, 0)) {
        g_weak_ref_init(&instance_, nullptr);
        gpointer object = g_weak_ref_get(&other.instance_);
        g_weak_ref_set(&instance_, object);
        if (object) g_object_unref(object);
        g_weak_ref_set(&other.instance_, nullptr);
    }
    SignalHandler& operator=(SignalHandler&&) = delete;
    ~SignalHandler() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    void disconnect() {
        if (id_ == 0) return;
        if (gpointer object = g_weak_ref_get(&instance_)) {
            g_signal_handler_disconnect(object, id_);
            g_object_unref(object);
        }
        id_ = 0;
    }

private:
    GWeakRef instance_{};
    gulong id_ = 0;
};

}  // namespace nuvex
