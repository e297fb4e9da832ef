// The title record of cards and of the item screen: a title text and a rating image.
//
// A plain record, not a component: its owner holds it by value and the scene sets both references. The
// catalog gives items no rating, so the rating image is always hidden and the rating argument is
// ignored. Main thread only.
#pragma once

#include <string_view>

#include "engine/core/object.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "src/catalog/rating.h"

struct TextAndRatingVTX9 {
    // The title text; may be none.
    engine::WeakRef<engine::Text> cardTextVTX9;
    // Its scene object is deactivated by every SetTextAndRatingVTX9; may be none.
    engine::WeakRef<engine::Image> ratingImageVTX9;

    // Sets the title when there is a title text, and hides the rating image. `newRating` has no effect.
    void SetTextAndRatingVTX9(std::string_view textName, RatingVTX9 newRating = RatingVTX9::NoneVTX9);
};
