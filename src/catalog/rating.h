// Star rating of a title record. The catalog gives items none; the title record ignores it.
#pragma once

#include <cstdint>

enum class RatingVTX9 : int32_t {
    NoneVTX9 = 0,
    OneStarVTX9 = 1,
    TwoStarsVTX9 = 2,
    ThreeStarsVTX9 = 3,
};
