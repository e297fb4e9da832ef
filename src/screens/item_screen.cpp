#include "src/screens/item_screen.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/io/file_system.h"
#include "engine/io/whole_write.h"
#include "engine/net/http_request.h"
#include "engine/net/http_wait.h"
#include "src/device/native_bridge_proxy.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/screens/guide_page.h"

namespace {

using Plugins::Scripts::Dropbox::DropboxHelper;

// User-visible texts are stored with the tag and cut to their visible part before use.
struct StoredText {
    std::string_view stored;
    size_t visible;
    std::string Shown() const { return std::string(stored.substr(0, visible)); }
};

constexpr StoredText kDownloadLabel{"DownloadVTX9", 8};
constexpr StoredText kDownloadedLabel{"DownloadedVTX9", 10};
constexpr StoredText kAlreadyLoadedTitle{"Mod is already loadedVTX9", 21};
constexpr StoredText kStartedTitle{"Mod download startedVTX9", 20};
constexpr StoredText kFailedTitle{"Error downloading fileVTX9", 22};

std::string FileNameOf(const std::string& sourcePath) {
    size_t slash = sourcePath.rfind('/');
    return slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
}

// A file name that would name the folder itself, its parent, or something else on another system.
bool IsRefusedFileName(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
           name.find('\0') != std::string::npos;
}

// The name as it may appear in a log line: control characters, backslashes and quotes escaped.
std::string EscapedForLog(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Cancels the source when the routine's frame goes, so that a write still running on a worker stops
// at its commit point instead of finishing for nobody.
struct CancelOnExit {
    engine::CancellationSource& source;
    ~CancelOnExit() { source.Cancel(); }
};

}  // namespace

std::string ItemScreenVTX9::GetLocalFileDestinationPathVTX9(const std::string& sourcePath) {
    // Without a data path the mods would land at the root of the file system.
    engine::FileSystem::Current().RequirePersistentDataPath("the mods the item screen downloads");
    return GuideVTX9::DownloadsFolderVTX9() + FileNameOf(sourcePath);
}

void ItemScreenVTX9::OnFirstFrame() {
    if (engine::Button* button = downloadButtonVTX9.Get()) {
        button->Clicked().AddListener(*this, &ItemScreenVTX9::OnDownloadButtonClickVTX9);
    } else {
        GetLog().Warning("VTX9: " + DebugName() +
                         ": downloadButtonVTX9 is not set; the download button does nothing");
    }
}

void ItemScreenVTX9::SetDownloadButtonVTX9(bool interactable, std::string_view label) {
    if (engine::Button* button = downloadButtonVTX9.Get()) {
        button->SetInteractable(interactable);
    }
    if (!label.empty()) {
        if (engine::Text* text = downloadButtonTextVTX9.Get()) {
            text->SetText(std::string(label));
        }
    }
}

void ItemScreenVTX9::AlertVTX9(const std::string& title, const std::string& message) const {
    if (showAlertVTX9) {
        showAlertVTX9(title, message);
    } else {
        NativeBridgeProxyVTX9::ShowAlertVTX9(title, message);
    }
}

bool ItemScreenVTX9::ShowsLocalPathVTX9(const std::string& path) const {
    return currentMainDataVTX9 &&
           GetLocalFileDestinationPathVTX9(currentMainDataVTX9->SourcePathVTX9.value_or("")) == path;
}

bool ItemScreenVTX9::IsShownVTX9() const {
    engine::Animator* anim = itemScreenAnimVTX9.Get();
    return anim && anim->Owner().ActiveSelf();
}

void ItemScreenVTX9::OpenCategoryCardVTX9(MainDataVTX9* item) {
    if (!item) {
        throw std::invalid_argument(DebugName() +
                                    ": OpenCategoryCardVTX9 was given no item; pass the item to show");
    }
    currentMainDataVTX9 = item;

    const std::string path = GetLocalFileDestinationPathVTX9(item->SourcePathVTX9.value_or(""));
    if (engine::FileSystem::FileExists(path)) {
        SetDownloadButtonVTX9(false, kDownloadedLabel.Shown());
    } else {
        SetDownloadButtonVTX9(true, kDownloadLabel.Shown());
    }

    if (engine::Animator* anim = itemScreenAnimVTX9.Get()) {
        anim->Owner().SetActive(true);
    }

    if (auto* image = detailedScreenImageVTX9.Get()) {
        image->InitVTX9(item, 0);
        image->StartLoadImageVTX9();
    }

    textAndRatingVTX9.SetTextAndRatingVTX9(item->NameVTX9.value_or(""));

    if (engine::Text* description = itemScreenDescriptionVTX9.Get()) {
        description->SetText(item->DescriptionVTX9.value_or(""));
    }
}

void ItemScreenVTX9::OnDownloadButtonClickVTX9() {
    if (!currentMainDataVTX9) {
        return;  // nothing was opened yet
    }
    SetDownloadButtonVTX9(false, {});
    const std::string path =
        GetLocalFileDestinationPathVTX9(currentMainDataVTX9->SourcePathVTX9.value_or(""));
    // Bound to this component's life by the routine that calls it.
    DownloadModButtonVTX9(currentMainDataVTX9, [this, path] {
        if (ShowsLocalPathVTX9(path)) {
            SetDownloadButtonVTX9(false, kDownloadedLabel.Shown());
        }
    });
}

void ItemScreenVTX9::DownloadModButtonVTX9(MainDataVTX9* item, std::function<void()> completion) {
    if (!item) {
        throw std::invalid_argument(DebugName() +
                                    ": DownloadModButtonVTX9 was given no item; pass the item to download");
    }
    std::string path = GetLocalFileDestinationPathVTX9(item->SourcePathVTX9.value_or(""));
    if (engine::FileSystem::FileExists(path)) {
        AlertVTX9(kAlreadyLoadedTitle.Shown(),
                  "Mod is located at path " + path + ". You can share it with the \"Share\" button");
        GetLog().Info("VTX9: Already loaded at path " + path);
        return;
    }
    StartRoutine(DownloadModInternal(item, std::move(path), std::move(completion)));
}

engine::Routine ItemScreenVTX9::DownloadModInternal(MainDataVTX9* item, std::string localFileDestinationPath,
                                                    std::function<void()> completion) {
    const std::string path = std::move(localFileDestinationPath);
    engine::Log& log = GetLog();
    // Released with this frame, whichever way it ends: an unfinished transfer is aborted.
    std::unique_ptr<engine::HttpRequest> request =
        DropboxHelper::GetRequestForFileDownload(item->SourcePathVTX9.value_or(""));

    const std::string fileName = FileNameOf(path);
    if (IsRefusedFileName(fileName)) {
        log.Error("VTX9: Request error. URL: " + request->Url() + " .Error: refused file name \"" +
                  EscapedForLog(fileName) + "\"");
        AlertVTX9(kFailedTitle.Shown(), "");
        co_return;
    }

    const std::string message = "Mod is downloading into the application data folder " + path +
                                ". You can share it with the \"Share\" button after it is downloaded";
    AlertVTX9(kStartedTitle.Shown(), message);
    log.Info(message);

    // The body goes into the file service's whole write as it arrives, on the HTTP worker: staged
    // outside "Downloads/", it is renamed into place only once the whole body is there, and a mod is
    // never held whole in memory.
    std::shared_ptr<engine::WholeWrite> write = engine::FileSystem::Current().StartWholeWrite(path);
    request->SetBodySink(write);
    co_await engine::SendAndWait(*request);

    // A write that fails (a full disk, a read-only data folder, a file where a folder goes), while the
    // body comes or at its end, is a failed download like a failed request: the user hears of it, and
    // the button stays as that leaves it.
    std::optional<std::string> writeFailure;
    if (request->Result() != engine::HttpResult::Success && request->IsBodySinkFailure()) {
        writeFailure = request->Error();
    } else if (request->Result() != engine::HttpResult::Success) {
        log.Error(DropboxHelper::WithoutSecrets("VTX9: Request error. URL: " + request->Url() +
                                                " .Error: " + request->Error()));
        AlertVTX9(kFailedTitle.Shown(), "");
        co_return;
    } else {
        try {
            engine::CancellationSource writeCancel;
            CancelOnExit cancelOnExit{writeCancel};
            request.reset();
            engine::Task<void> commit =
                engine::FileSystem::Current().CommitWholeAsync(std::move(write), writeCancel.Token());
            co_await commit;
        } catch (const engine::IoError& e) {
            writeFailure = e.what();
        }
    }
    if (writeFailure) {
        log.Error("VTX9: Write error. Path: " + path + " .Error: " + *writeFailure);
        AlertVTX9(kFailedTitle.Shown(), "");
        co_return;
    }

    if (ShowsLocalPathVTX9(path)) {
        SetDownloadButtonVTX9(false, {});
    }
    log.Info("VTX9: Mod downloaded!");
    if (completion) {
        completion();
    }
}
