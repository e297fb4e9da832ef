/*
 * Switches a button between a highlighted and a plain look; the selection and enable handlers pass
 * one flag to ShowLookVTX9, which applies it.
 */
#include "src/screens/installation_popup.h"

namespace InstallationPopupVTX9 {

void InstallationPopupButtonVTX9::OnSelect() {
    ShowLookVTX9(true);
}

void InstallationPopupButtonVTX9::OnDeselect() {
    ShowLookVTX9(false);
}

void InstallationPopupButtonVTX9::OnEnable() {
    ShowLookVTX9(false);
}

void InstallationPopupButtonVTX9::ShowLookVTX9(bool selected) {
    // Image and label are tested separately, so either may be unset without stopping the other.
    if (engine::Image* image = imageVTX9.Get()) {
        image->Owner().SetActive(selected);
    }
    if (engine::Text* text = textVTX9.Get()) {
        text->SetFontStyle(selected ? engine::FontStyle::Bold : engine::FontStyle::Normal);
        text->SetColor(selected ? kSelectedTextColourVTX9 : kNormalTextColourVTX9);
    }
}

}  // namespace InstallationPopupVTX9
