// Nine-way alignment of texts in their rectangles and of children in layout groups.
#pragma once

namespace engine {

enum class Alignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

// 0 for left, 0.5 for centre, 1 for right.
constexpr float HorizontalFraction(Alignment a) {
    return static_cast<int>(a) % 3 * 0.5f;
}
// 0 for upper, 0.5 for middle, 1 for lower: the share of free space above.
constexpr float FromTopFraction(Alignment a) {
    return static_cast<int>(a) / 3 * 0.5f;
}

}  // namespace engine
