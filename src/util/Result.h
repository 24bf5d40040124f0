#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nuvex {

// The outcome of an operation on untrusted input: a value, or the text of what went wrong.
// Parsers return these and never throw.
template <class T>
class Result {
public:
    Result(T value) : data_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static Result failure(std::string message) { return Result(Error{std::move(message)}); }

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(data_).message; }

private:
    struct Error {
        std::string message;
    };
    explicit Result(Error e) : data_(std::move(e)) {}
    std::variant<T, Error> data_;
};

// For operations that only succeed or fail.
struct Ok {};
using Status = Result<Ok>;

}  // namespace nuvex
