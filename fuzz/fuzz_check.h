// A broken property stops the fuzzer with the input that broke it.
#pragma once

#include <cstdlib>

namespace fuzzing {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace fuzzing
