// The popup buttons' selection looks, driven by real presses through the UI system's pointer input and
// the scene's selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/selection.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "src/screens/installation_popup.h"
#include "tests/support/harness.h"
#include "tests/support/ui_place.h"

namespace {

using engine::Color;
using engine::FontStyle;
using engine::SceneObject;
using InstallationPopupVTX9::InstallationPopupButtonVTX9;
using testing_support::Place;
using testing_support::TestEngine;

// Pointers to the parts of one button that ExpectLook inspects; the scene objects themselves are
// created under the popup.
struct PopupButton {
    SceneObject* object;
    SceneObject* highlight;
    engine::Text* label;
};

// A 540 x 960 offscreen UI with a popup of two buttons side by side, each with a highlight and a label.
class PopupButtonLooks : public testing::Test {
  protected:
    PopupButtonLooks() {
        ui = std::make_unique<engine::UiSystem>(t.Get(), engine::UiSystemOptions{});
        SceneObject& canvas = t.Scene().CreateRoot("Canvas");
        canvas.AddComponent<engine::Canvas>();
        // Taps change this selection, which the buttons' looks follow. It sits on its own root
        // object, so hiding the popup does not deactivate it.
        t.Scene().CreateRoot("Selection").AddComponent<engine::UiSelection>();
        popup = &canvas.CreateChild("Popup");
        Place(*popup, {0, 0, 540, 960});
        popup->SetActive(false);  // settings first, as a scene builds it
        download = AddButton("Download", {40, 400, 200, 80});
        guide = AddButton("Guide", {300, 400, 200, 80});
        popup->SetActive(true);
        t.StepFrames(1);
    }

    // The popup covers the whole screen from the origin, so a button's rectangle can be read
    // directly as tap coordinates: Download spans x 40 to 240 and y 400 to 480.
    PopupButton AddButton(const std::string& name, engine::Rect r) {
        SceneObject& o = popup->CreateChild(name);
        Place(o, r);
        o.AddComponent<engine::Image>().SetColor(Color::FromRgba8(40, 40, 40));
        o.AddComponent<engine::Button>();
        SceneObject& highlight = o.CreateChild("Highlight");
        Place(highlight, {0, 0, r.width, 4});
        // The highlight and the label lie over the button. Neither takes pointer input, so a press
        // reaches the button's own image beneath them.
        highlight.AddComponent<engine::Image>().SetTakesPointerInput(false);
        SceneObject& labelObject = o.CreateChild("Label");
        Place(labelObject, {0, 0, r.width, r.height});
        auto& label = labelObject.AddComponent<engine::Text>();
        label.SetText(name);
        label.SetTakesPointerInput(false);
        auto& looks = o.AddComponent<InstallationPopupButtonVTX9>();
        looks.imageVTX9 = highlight.GetComponent<engine::Image>();
        looks.textVTX9 = &label;
        return {&o, &highlight, &label};
    }
    // Press and release happen at the same point with no frame between them; the frame afterwards
    // lets the selection and the looks settle before they are checked.
    void Tap(float x, float y) {
        ui->PointerDown(x, y);
        ui->PointerUp(x, y);
        t.StepFrames(1);
    }
    // Checks highlight, font style and colour together, so a look that is only partly switched
    // fails. The trace names the button and the expected state.
    static void ExpectLook(const PopupButton& b, bool selected) {
        SCOPED_TRACE(b.object->Name() + (selected ? " selected" : " normal"));
        EXPECT_EQ(b.highlight->ActiveSelf(), selected);
        EXPECT_EQ(b.label->GetFontStyle(), selected ? FontStyle::Bold : FontStyle::Normal);
        EXPECT_EQ(b.label->GetColor(),
                  selected ? InstallationPopupButtonVTX9::kSelectedTextColourVTX9 : Color::White());
    }

    TestEngine t;
    std::unique_ptr<engine::UiSystem> ui;
    SceneObject* popup;
    PopupButton download, guide;
};

TEST_F(PopupButtonLooks, TheSelectedColourIsTheStatedEightBitColour) {
    Color c = InstallationPopupButtonVTX9::kSelectedTextColourVTX9;
    // Comparing as bytes states the colour in 0 to 255 steps and keeps float rounding out of the
    // test.
    EXPECT_THAT(
        (std::array<int, 4>{Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b), Color::ToByte(c.a)}),
        testing::ElementsAre(24, 218, 222, 255));
}

TEST_F(PopupButtonLooks, ThePressedButtonLooksSelectedUntilSomethingElseIsPressed) {
    ExpectLook(download, false);
    ExpectLook(guide, false);

    // This point lies inside Download; x 400 in the next tap falls within Guide's 300 to 500.
    Tap(100, 440);
    ExpectLook(download, true);
    ExpectLook(guide, false);

    Tap(400, 440);
    ExpectLook(download, false);
    ExpectLook(guide, true);

    // The point is above both buttons and also in the gap between them, so the press must clear
    // the selection and not keep the last one.
    Tap(270, 800);  // nothing there to select
    ExpectLook(guide, false);
}

TEST_F(PopupButtonLooks, AButtonSelectedWhenThePopupWasHiddenShowsTheNormalLookWhenItIsShownAgain) {
    Tap(100, 440);
    ExpectLook(download, true);
    popup->SetActive(false);
    t.StepFrames(1);
    popup->SetActive(true);
    // No frame is stepped after the popup is shown, so the normal look must already be there on
    // activation, without a flash of the old one.
    ExpectLook(download, false);
    ExpectLook(guide, false);
}

}  // namespace
