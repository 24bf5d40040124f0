#pragma once

#include <glibmm/exceptionhandler.h>

namespace nuvex {

// Runs what a WebKit or GLib callback does. An exception must not unwind through the engine's C
// frames; it goes where one from a signal handler goes, and the engine's default answers.
template <class Result, class Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        Glib::exception_handlers_invoke();
    }
    return fallback;
}

template <class Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        Glib::exception_handlers_invoke();
    }
}

}  // namespace nuvex
