#pragma once

#include <cstdlib>

namespace fuzzing {

// A broken invariant must stop the run so libFuzzer keeps the input; assert() would vanish in release builds.
inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace fuzzing
