// The bodies of the whole-write tests, made the same way in the test and in its helper process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace testing_support {

// Every byte value, zeros included; a different seed gives a different body of the same size.
inline std::string WholeWriteBody(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

inline std::span<const uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace testing_support
