/*
 * Registers the desktop's host classes with an install handler fit for a browser. The handler logs
 * the call and passes the mod's path to a script, which gives a kept mod to the page's own
 * function and otherwise reads the file and downloads it through a temporary object URL, released
 * after a minute.
 */
#include "platform/web/web_host.h"

#include <emscripten/emscripten.h>

#include <utility>

#include "engine/core/log.h"

namespace platform {

namespace {

// clang-format off
// A mod the page keeps on disk goes from there; any other file from the module's file system.
EM_JS(void, mc_hand_file_to_browser, (const char* pathText), {
    const path = UTF8ToString(pathText);
    const name = path.slice(path.lastIndexOf("/") + 1);
    const kept = typeof mcHandToBrowser === "function" && Module.mcPersistence &&
                 path === Module.mcPersistence.root + "/" + Module.mcDownloads.folder + "/" + name;
    const handed = kept ? mcHandToBrowser(name) : Promise.resolve().then(() => {
        const url = URL.createObjectURL(new Blob([FS.readFile(path)]));
        const link = document.createElement("a");
        link.href = url;
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    });
    handed.catch((error) => console.error("installMode: " + path + " could not be handed to the browser: " + error));
});
// clang-format on

}  // namespace

DesktopHost RegisterWebHost(engine::HostBridge& bridge, engine::Log& log,
                            DesktopPlugin::DataPathSource dataPath) {
    // The handler holds the log by reference, so the log must outlive it.
    return RegisterDesktopHost(
        bridge, log, std::move(dataPath), [&log](const DesktopPlugin::InstallCall& call) {
            log.Info("installMode: a browser has no game to install into; " + call.modPath + " for " +
                     call.packageName + " is handed to the browser");
            // Returns before the browser has the file. The path is copied on entry, and a rejected
            // promise is reported on the browser's console, not to the caller.
            mc_hand_file_to_browser(call.modPath.c_str());
        });
}

}  // namespace platform
