/*
 * Waits until two paired texts have been laid out, compares the font sizes that best fit chose for
 * them and, when the second came out smaller, sets both to its size. The first frame only starts
 * the routine; measuring and changing happen inside it, with one more frame between them.
 */
#include "src/screens/text_font_size_fitter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui_rect.h"
#include "src/screens/frame_wait.h"

namespace {

// The shortest form that reads back as the same float: 2, 1.5, 0.75. By precision rather than float
// std::to_chars, which the web compiler's library lacks; C locale digits either way.
std::string ShortestNumber(float value) {
    char buffer[32];
    // Nine significant digits tell any two floats apart, so the last pass suffices. 1.5 prints as
    // "2" with one digit, which reads back as another value, and stops at two digits.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}

}  // namespace

void TextFontSizeFitterVTX9::OnFirstFrame() {
    StartRoutine(FitFontSizeRoutine());
}

engine::Routine TextFontSizeFitterVTX9::FitFontSizeRoutine() {
    co_await ScreensVTX9::FollowingFrame(GetFrameLoop());
    co_await ScreensVTX9::FollowingFrame(GetFrameLoop());

    engine::Text* self = textSelfVTX9.Get();
    engine::Text* other = textOtherVTX9.Get();
    if (!self || !other) {
        GetLog().Error(
            DebugName() + ": textSelfVTX9 or textOtherVTX9 is not set; point both at the paired texts",
            &Owner());
        co_return;
    }
    engine::Vec2 size = self->GetRect().Size();
    float scale = self->GetLayoutSettings(size).scaleFactor;
    int selfSize = self->BestFitSize();
    GetLog().Info("scale - " + ShortestNumber(scale) + " | " + self->GetText() + " FONT SIZE " +
                      std::to_string(selfSize),
                  &Owner());

    int otherSize = other->BestFitSize();
    if (otherSize >= selfSize) {
        co_return;
    }
    scale = self->GetLayoutSettings(size).scaleFactor;
    // Written as a negation so that NaN ends here too.
    if (!(scale > 0)) {
        co_return;  // no usable canvas scale: a quotient would mean nothing
    }
    // A best-fit size of 31 at scale 1.5 gives 20.67, which is cut down to 20.
    int newSize = static_cast<int>(std::trunc(static_cast<float>(otherSize) / scale));
    co_await ScreensVTX9::FollowingFrame(GetFrameLoop());

    for (const auto& ref : {textSelfVTX9, textOtherVTX9}) {
        // Either text may have been destroyed during the wait, so the pointers taken earlier are
        // not reused.
        if (engine::Text* text = ref.Get()) {
            text->SetBestFitMaxSize(newSize);
            text->SetBestFit(false);
            text->SetFontSize(newSize);
        }
    }
}
