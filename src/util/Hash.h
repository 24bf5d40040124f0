#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Field-by-field hashing for value records whose equality compares every field.
namespace nuvex::hash {

inline std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

// Doubles hash by numeric value, so 0.0 and -0.0, which compare equal, hash alike.
inline std::size_t value(double d) {
    return std::hash<double>{}(d == 0.0 ? 0.0 : d);
}

template <class T>
std::size_t value(const T& v) {
    return std::hash<T>{}(v);
}

template <class T>
std::size_t value(const std::vector<T>& v) {
    std::size_t seed = v.size();
    for (const auto& item : v) seed = combine(seed, value(item));
    return seed;
}

// An optional contributes a present/absent marker before its value, so that an absent value and a
// present one whose hash happens to be zero still differ.
template <class T>
std::size_t value(const std::optional<T>& v) {
    return v ? combine(1, value(*v)) : 0;
}

// Hashes every argument in order.
template <class... Fields>
std::size_t fields(const Fields&... f) {
    std::size_t seed = 0;
    ((seed = combine(seed, value(f))), ...);
    return seed;
}

}  // namespace nuvex::hash

namespace nuvex {

// Folds one more field into a running hash, for records that hash their fields one by one.
template <class T>
void hashCombine(std::size_t& seed, const T& field) {
    seed = hash::combine(seed, hash::value(field));
}

}  // namespace nuvex
