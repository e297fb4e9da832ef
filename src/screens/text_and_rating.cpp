/*
 * Writes the title and switches the rating image off as two independent steps, so either reference
 * may be unset.
 */
#include "src/screens/text_and_rating.h"

#include <string>

#include "engine/core/scene_object.h"

void TextAndRatingVTX9::SetTextAndRatingVTX9(std::string_view textName, RatingVTX9 /*newRating*/) {
    if (engine::Text* text = cardTextVTX9.Get()) {
        text->SetText(std::string(textName));
    }
    if (engine::Image* rating = ratingImageVTX9.Get()) {
        rating->Owner().SetActive(false);
    }
}
