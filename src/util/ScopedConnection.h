/*
 * A move-only owner of a sigc::connection that disconnects it on destruction or on reassignment.
 */
#pragma once

#include <sigc++/connection.h>

#include <utility>

namespace nuvex {

// Owns a sigc::connection and cuts it when destroyed, so a subscriber never outlives its slot.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(sigc::connection c) : c_(std::move(c)) {}  // NOLINT(google-explicit-constructor)
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    // The moved-from owner is left holding an empty connection, so its destructor cuts nothing.
    ScopedConnection(ScopedConnection&& other) noexcept : c_(std::exchange(other.c_, {})) {}
    // The current connection is cut before the new one is taken.
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            c_.disconnect();
            c_ = std::exchange(other.c_, {});
        }
        return *this;
    }
    ScopedConnection& operator=(sigc::connection c) {
        c_.disconnect();
        c_ = std::move(c);
        return *this;
    }
    ~ScopedConnection() { c_.disconnect(); }

    void disconnect() { c_.disconnect(); }
    bool connected() const { return c_.connected(); }

private:
    sigc::connection c_;
};

}  // namespace nuvex
