/*
 * Builds the overlay canvas and the installation popup on it, with its buttons, its alert and
 * their handlers. The popup owns no download: its button calls the item screen, and
 * FollowInteractableVTX9 copies the state of the item screen's button to it. Close is the shared
 * way out for a tap on the background, the back keys and the guide button, and it resets what the
 * next opening must not find. The item view has to be built first, because its download button is
 * read here, and the popup stays inactive until it is activated from outside.
 */
#include "src/scenes/popup_view.h"

#include <string>

#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/selection.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_rect.h"
#include "src/device/native_bridge_proxy.h"
#include "src/scenes/ui_helpers.h"
#include "src/screens/guide_page.h"
#include "src/screens/text_font_size_fitter.h"

namespace ScenesVTX9 {

namespace {

// Layout units of the reference resolution (720 wide): 16 px margins at 540 px are about 21 units.
constexpr float kMargin = 24;

// Above the screens, below the engine's toasts.
constexpr int kOverlaySortOrder = 100;
// Three buttons with gaps of 16 and the margin below reach 24 + 3 * 96 + 2 * 16 = 344 units up the
// panel.
constexpr float kPopupButtonHeight = 96;
constexpr engine::Color kDownloadFill = engine::Color::FromRgba8(0x3d, 0x6b, 0x2a);
constexpr engine::Color kAlertFace = engine::Color::FromRgba8(0x17, 0x1f, 0x14);

// A popup button: filled, with the selection's highlight bar along its left edge and a best-fit label.
struct PopupButton {
    // References to parts that the panel's object tree owns, so the struct must not outlive them.
    engine::Button& button;
    engine::Text& label;
};

PopupButton MakePopupButton(engine::SceneObject& panel, std::string name, std::string text,
                            engine::Color fill, int row) {
    LabelledButton made =
        MakeButton(panel, std::move(name), std::move(text), fill, engine::Color::White(), {0, 0}, {1, 0});
    engine::UiRect& rect = *made.button.Owner().GetComponent<engine::UiRect>();
    rect.SetPivot({0.5f, 0});
    rect.SetRelativeSize({-2 * kMargin, kPopupButtonHeight});
    // Rows count from the bottom: row 0 starts at 24, row 1 at 136 and row 2 at 248, which puts
    // "Share" lowest and "Download" on top.
    rect.SetRelativePosition({0, kMargin + static_cast<float>(row) * (kPopupButtonHeight + 16)});

    engine::Image& highlight =
        Panel(made.button.Owner(), "Highlight",
              InstallationPopupVTX9::InstallationPopupButtonVTX9::kSelectedTextColourVTX9, {0, 0}, {0, 1});
    // The pivot on the left edge keeps the 8 unit bar inside the button; with a centred one, half
    // of it would stick out.
    highlight.GetRect().SetPivot({0, 0.5f});
    highlight.GetRect().SetRelativeSize({8, 0});

    engine::Text& label = made.label;
    label.SetFontStyle(engine::FontStyle::Normal);
    label.SetWraps(false);
    // The label picks a size between 16 and 34 that fits on its single line. The inset set below,
    // 24 units on each side, keeps the text clear of the highlight bar.
    label.SetBestFit(true);
    label.SetBestFitMinSize(16);
    label.SetBestFitMaxSize(34);
    label.GetRect().SetRelativeSize({-2 * kMargin, -24});

    // Carries the selected and unselected looks of this button; it is given the bar and the label
    // because both belong to this one button.
    auto& looks = made.button.Owner().AddComponent<InstallationPopupVTX9::InstallationPopupButtonVTX9>();
    looks.imageVTX9 = &highlight;
    looks.textVTX9 = &label;
    return {made.button, label};
}

// A panel of a fixed size in the middle of its parent, so that a wide window keeps its proportions.
engine::Image& Centred(engine::SceneObject& parent, std::string name, engine::Color colour,
                       engine::Vec2 size) {
    // Both anchors are the parent's centre, so `size` is absolute and does not change with the
    // window.
    engine::Image& panel = Panel(parent, std::move(name), colour, {0.5f, 0.5f}, {0.5f, 0.5f});
    panel.GetRect().SetRelativeSize(size);
    return panel;
}

// Two fitters, each naming the other: whichever label came out larger takes the smaller one's size.
void FitPair(engine::Text& a, engine::Text& b) {
    auto& first = a.Owner().AddComponent<TextFontSizeFitterVTX9>();
    first.textSelfVTX9 = &a;
    first.textOtherVTX9 = &b;
    auto& second = b.Owner().AddComponent<TextFontSizeFitterVTX9>();
    second.textSelfVTX9 = &b;
    second.textOtherVTX9 = &a;
}

// Hides the popup and clears the selection, so that it opens again with its buttons unselected and
// without an alert left from the last time.
void Close(engine::SceneObject& popup) {
    // The scene may have no selection object, in which case there is nothing to clear.
    if (engine::UiSelection* selection = engine::UiSelection::Find(popup.GetScene())) {
        selection->Select(nullptr);
    }
    // Found by name, so this string has to stay the same as the one BuildSaveModAlert gives the
    // panel. If they differ, the alert is still open the next time the popup is shown.
    if (engine::SceneObject* alert = popup.FindChild("SaveModAlert")) {
        alert->SetActive(false);
    }
    popup.SetActive(false);
}

// A small panel with the downloads folder, inactive, closed by a tap on it.
engine::SceneObject& BuildSaveModAlert(engine::SceneObject& popup, engine::Text*& pathLabel) {
    // An accent frame around a face that stands apart from the popup's buttons.
    engine::Image& panel = Centred(popup, "SaveModAlert", kAccent, {568, 248});
    panel.SetTakesPointerInput(true);
    engine::SceneObject& alert = panel.Owner();
    alert.SetActive(false);
    // 8 units smaller than the panel in both directions, so 4 units of the accent colour remain on
    // each side: a face of 560 x 240 in a frame of 568 x 248.
    Panel(alert, "Face", kAlertFace).GetRect().SetRelativeSize({-8, -8});
    Label(alert, "Title", "Mods are saved to the Downloads folder", 30, {0.06f, 0.58f}, {0.94f, 0.88f})
        .SetFontStyle(engine::FontStyle::Bold);
    engine::Text& path = Label(alert, "Path", "", 24, {0.06f, 0.22f}, {0.94f, 0.56f}, kDimText);
    // Returned through the parameter because the text is not known yet; the popup's download
    // handler writes the folder into it before showing the alert.
    pathLabel = &path;
    Label(alert, "Hint", "Tap to close", 22, {0.06f, 0.04f}, {0.94f, 0.2f}, kAccent);
    auto& close = alert.AddComponent<engine::Button>();
    close.SetTints(engine::Color::White(), {0.85f, 0.85f, 0.85f, 1}, engine::Color::White());
    engine::WeakRef<engine::SceneObject> alertRef(alert);
    close.Clicked().AddListener(close, [alertRef] {
        if (engine::SceneObject* shown = alertRef.Get()) {
            shown->SetActive(false);
        }
    });
    // Ties the back keys to the same button as the tap, so while the alert is up they close it and
    // not the popup under it.
    ClickOnBackVTX9(alert, close);
    return alert;
}

}  // namespace

void FollowInteractableVTX9::Apply() {
    engine::Button* source = sourceVTX9.Get();
    engine::Button* target = targetVTX9.Get();
    // Writes only when the two differ, and does nothing when either button is gone, so the target
    // then keeps its last state.
    if (source && target && target->Interactable() != source->Interactable()) {
        target->SetInteractable(source->Interactable());
    }
}

engine::SceneObject& BuildOverlayCanvasVTX9(engine::Scene& scene) {
    engine::SceneObject& overlay = scene.CreateRoot("OverlayCanvas");
    auto& canvas = overlay.AddComponent<engine::Canvas>();
    // The same reference resolution as the constants here assume, so their units keep their
    // meaning on this canvas.
    canvas.FitReferenceResolution(kReferenceResolution);
    canvas.SetSortOrder(kOverlaySortOrder);
    // Close looks this object up through the popup's scene, so the popup has to live in the same
    // scene for its selection to be cleared.
    scene.CreateRoot("Selection").AddComponent<engine::UiSelection>();
    return overlay;
}

InstallationPopupVTX9::InstallationPopupVTX9& BuildInstallationPopupViewVTX9(engine::SceneObject& canvas,
                                                                             ItemScreenVTX9& itemScreen,
                                                                             engine::SceneObject& guidePage) {
    engine::SceneObject& popup = Stretched(canvas, "InstallationPopup").Owner();
    popup.SetActive(false);  // settings first; it is shown by activating it
    engine::WeakRef<engine::SceneObject> popupRef(popup);

    // The dimmed background is a sibling of the panel, so that a tap on the panel does not close it.
    engine::Image& scrim = Panel(popup, "Background", kScrim);
    scrim.SetTakesPointerInput(true);
    auto& background = scrim.Owner().AddComponent<engine::Button>();
    // Three equal tints, so the dimmed background does not flash when it is pressed.
    background.SetTints(engine::Color::White(), engine::Color::White(), engine::Color::White());
    background.Clicked().AddListener(background, [popupRef] {
        if (engine::SceneObject* shown = popupRef.Get()) {
            Close(*shown);
        }
    });
    // The back keys act as a click on the background and so run the same Close as a tap beside the
    // panel.
    ClickOnBackVTX9(popup, background);

    // The height adds up from both ends: title and hint take 24 + 80 + 96 = 200 units from the top
    // and the buttons 344 from the bottom, which leaves 28 of 572 between them.
    engine::Image& panelImage = Centred(popup, "Panel", kPanel, {640, 572});
    panelImage.SetTakesPointerInput(true);
    engine::SceneObject& panel = panelImage.Owner();
    engine::Text& title = Label(panel, "Title", "How to install", 40, {0, 1}, {1, 1});
    TopStrip(title.GetRect(), 80, kMargin);
    title.SetFontStyle(engine::FontStyle::Bold);
    engine::Text& hint =
        Label(panel, "Hint", "Download the mod, then follow the guide to add it to the game.", 28, {0, 1},
              {1, 1}, kDimText);
    // Replaces the strip's own offset: the hint starts below the title, 24 + 80 = 104 units down.
    TopStrip(hint.GetRect(), 96, kMargin).SetRelativePosition({0, -(kMargin + 80)});

    PopupButton share = MakePopupButton(panel, "Share", "Share", kBackground, 0);
    PopupButton guide = MakePopupButton(panel, "Guide", "Guide", kBackground, 1);
    PopupButton download = MakePopupButton(panel, "Download", "Download", kDownloadFill, 2);
    // Only these two are matched; "Share" keeps the size its own best fit gives.
    FitPair(download.label, guide.label);

    engine::Text* alertPath = nullptr;
    // Created after the panel, so it draws over the buttons, and as a direct child of the popup,
    // where Close looks for it.
    engine::SceneObject& alert = BuildSaveModAlert(popup, alertPath);

    engine::WeakRef<ItemScreenVTX9> itemRef(itemScreen);
    engine::WeakRef<engine::SceneObject> alertRef(alert);
    engine::WeakRef<engine::Text> alertPathRef(alertPath);
    // The folder is written before the alert is shown, so it does not open with an empty path. The
    // alert follows the call at once and does not wait for the download to end.
    download.button.Clicked().AddListener(download.button, [itemRef, alertRef, alertPathRef] {
        if (ItemScreenVTX9* item = itemRef.Get()) {
            item->OnDownloadButtonClickVTX9();
        }
        if (engine::Text* path = alertPathRef.Get()) {
            path->SetText(GuideVTX9::DownloadsFolderVTX9());
        }
        if (engine::SceneObject* shown = alertRef.Get()) {
            shown->SetActive(true);
        }
    });
    auto& follow = download.button.Owner().AddComponent<FollowInteractableVTX9>();
    // Copied at this moment, so the item screen's download button must already be assigned;
    // BuildItemViewVTX9 does that.
    follow.sourceVTX9 = itemScreen.downloadButtonVTX9;
    follow.targetVTX9 = &download.button;

    engine::WeakRef<engine::SceneObject> guideRef(guidePage);
    // The popup is closed first, so returning from the guide page leads to the screen below and
    // not to the popup.
    guide.button.Clicked().AddListener(guide.button, [popupRef, guideRef] {
        if (engine::SceneObject* shown = popupRef.Get()) {
            Close(*shown);
        }
        if (engine::SceneObject* page = guideRef.Get()) {
            page->SetActive(true);
        }
    });
    share.button.Clicked().AddListener(share.button, [] {
        NativeBridgeProxyVTX9::ShowAlertVTX9("Sharing is not available",
                                             "Sharing a mod file is not available on this device");
    });

    // Added while the popup is still inactive, so all its settings are in place before it first
    // runs.
    auto& component = popup.AddComponent<InstallationPopupVTX9::InstallationPopupVTX9>();
    component.downloadButtonVTX9 = &download.button;
    component.guideButtonVTX9 = &guide.button;
    component.shareButtonVTX9 = &share.button;
    component.backgroundButton = &background;
    component.saveModAlertVTX9 = &alert;
    component.guidePageVTX9 = &guidePage;
    return component;
}

}  // namespace ScenesVTX9
