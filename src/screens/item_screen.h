// The item screen: one catalog item's first picture, title and description, and the download of its
// mod file into the data folder's "Downloads/".
//
// The home screen fills and shows it (OpenCategoryCardVTX9); the download button's click (or any other
// control bound to OnDownloadButtonClickVTX9, such as the installation popup's) downloads the shown
// item's mod file. Whether a mod is on the device is decided only by a file at its local path: the
// downloads folder (GuideVTX9::DownloadsFolderVTX9, the data folder then "/Downloads/"), then the last
// segment of the item's source path. The body goes, as it arrives, into the file service's whole write
// (FileSystem::StartWholeWrite, the request's body sink), which stages it outside "Downloads/" and
// renames it into place once complete (FileSystem::CommitWholeAsync), so a mod is never held whole in
// memory and a failed or cut write never leaves a file that an opening would report as downloaded;
// "Downloads/" is made only by a download that succeeded. The download is a
// routine of this component: it ends without effect when this component's object is deactivated or it
// is destroyed, so the component stands on an object that stays active while the screen's panel (the
// object of itemScreenAnimVTX9) is shown and hidden. A download that ends after the screen moved on to
// another item touches the button only while the screen shows an item with the same local path.
// User messages go through NativeBridgeProxyVTX9 (or showAlertVTX9 when set). A download that fails,
// in its request or in writing the file, shows "Error downloading file" and leaves the button not
// interactable with its "Download" label until the item is opened again. Main thread only; the items
// belong to the catalog, which outlives the screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/async/routine.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/animator.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "src/catalog/main_data.h"
#include "src/pictures/detailed_screen_image.h"
#include "src/screens/text_and_rating.h"

namespace InstallationPopupVTX9 {
class InstallationPopupVTX9;
}

class ItemScreenVTX9 : public engine::Component {
  public:
    // Scene settings. Opening an item activates the scene object of the animator: the screen's panel.
    engine::WeakRef<engine::Animator> itemScreenAnimVTX9;
    engine::WeakRef<engine::Text> itemScreenDescriptionVTX9;
    TextAndRatingVTX9 textAndRatingVTX9;
    engine::WeakRef<DetailedScreenVTX9::DetailedScreenImageVTX9> detailedScreenImageVTX9;
    engine::WeakRef<engine::Button> downloadButtonVTX9;
    engine::WeakRef<engine::Text> downloadButtonTextVTX9;
    // Names the installation popup; nothing here reads it.
    engine::WeakRef<InstallationPopupVTX9::InstallationPopupVTX9> installationPopupVTX9;
    // The item shown since the latest opening; kept until the next.
    MainDataVTX9* currentMainDataVTX9 = nullptr;
    // Where the screen's user messages go when set, title and message both; empty, they go to
    // NativeBridgeProxyVTX9::ShowAlertVTX9, which on this platform shows the title alone.
    std::function<void(const std::string& title, const std::string& message)> showAlertVTX9;

    // Fills the screen with the item, sets the download button from the file's presence, shows the
    // panel and starts the picture load, all before returning.
    void OpenCategoryCardVTX9(MainDataVTX9* item);

    // Downloads the item's mod file unless a file is at its local path already (then only an alert and
    // a log line). `completion` (may be empty) runs once the file is in place.
    void DownloadModButtonVTX9(MainDataVTX9* item, std::function<void()> completion);

    // The download button's click: the button becomes not interactable, then the shown item downloads;
    // once written the button reads "Downloaded". Does nothing before the first opening.
    void OnDownloadButtonClickVTX9();

    // Whether the panel is shown. The home screen's opening step that hides the main screen after its
    // wait is skipped when this reads false by then (the screen was closed meanwhile).
    bool IsShownVTX9() const;

    // Subscribes the click of downloadButtonVTX9.
    void OnFirstFrame() override;

    // The local path of a source path (see above); reads no state of the screen.
    static std::string GetLocalFileDestinationPathVTX9(const std::string& sourcePath);

  private:
    engine::Routine DownloadModInternal(MainDataVTX9* item, std::string localFileDestinationPath,
                                        std::function<void()> completion);
    // A user message, through showAlertVTX9 when set.
    void AlertVTX9(const std::string& title, const std::string& message) const;
    // Sets the button's state, when the settings are there.
    void SetDownloadButtonVTX9(bool interactable, std::string_view label);
    // True while the screen shows an item whose local path is `path`.
    bool ShowsLocalPathVTX9(const std::string& path) const;
};
