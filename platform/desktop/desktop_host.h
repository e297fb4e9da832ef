// The desktop player's in-process stand-ins for what the host application offers on a phone.
//
// RegisterDesktopHost puts two classes on a bridge: the host plugin class, whose four static methods
// show a toast, give the persistent data path and record the install and activity calls (the desktop
// has no game to install into), and the engine's player class, whose static field holds a handle of
// the running activity. The bridge shares ownership of the plugin, so the plugin lives as long as the
// bridge or the last holder of the returned pointer. Toasts are always written to the engine log at
// info level, then handed to a ToastPresenter when one is set. The registering code hands over the log
// and where the persistent data path is read at each call; the log must outlive the bridge. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/host/host_bridge.h"
#include "engine/host/toast_presenter.h"

namespace engine {
class Log;
}

namespace platform {

// The plugin class the host application offers.
inline constexpr std::string_view kOpenUrlClassName = "com.example.open.OpenUrl";
// The class of the desktop's activity handle.
inline constexpr std::string_view kDesktopActivityClassName = "com.example.engine.PlayerActivity";

class DesktopPlugin {
  public:
    static constexpr std::string_view kNoGameOnDesktop = "the desktop player has no game to install into";

    // Reads the persistent data path; throws (any std::exception) while it is not set, and the host
    // call then fails with that message.
    using DataPathSource = std::function<std::string()>;

    struct InstallCall {
        std::string packageName;
        std::string modPath;
        engine::HostObject activity;
    };

    DesktopPlugin(const DesktopPlugin&) = delete;
    DesktopPlugin& operator=(const DesktopPlugin&) = delete;

    // What an install call does once recorded; empty: the desktop's log line (no game to install into).
    // The web edition hands the file to the browser instead (platform/web/web_host.h).
    using InstallAction = std::function<void(const InstallCall&)>;

    // Registers the plugin class on the bridge; throws std::logic_error when it is already there.
    static std::shared_ptr<DesktopPlugin> Register(engine::HostBridge& bridge, engine::Log& log,
                                                   DataPathSource dataPath, InstallAction install = {});

    // Where toasts are drawn; nullptr (the default) leaves them in the log only. A presenter that is an
    // engine object counts as none once it is destroyed; any other presenter must outlive the plugin
    // or be unset first.
    void SetToastPresenter(engine::ToastPresenter* presenter);

    // Every installMode and setActivity call, in order.
    const std::vector<InstallCall>& InstallCalls() const { return installCalls_; }
    const std::vector<engine::HostObject>& ActivityCalls() const { return activityCalls_; }

  private:
    DesktopPlugin(engine::Log& log, DataPathSource dataPath, InstallAction install)
        : log_(&log), dataPath_(std::move(dataPath)), install_(std::move(install)) {}
    void ShowToast(const std::string& text);
    std::string GetDataPath() const;
    void InstallMode(const std::string& packageName, const std::string& modPath,
                     const engine::HostObject& activity);
    void SetActivity(const engine::HostObject& activity);

    engine::Log* log_;
    DataPathSource dataPath_;
    InstallAction install_;
    engine::ToastPresenter* presenter_ = nullptr;
    engine::WeakRef<engine::Object> presenterObject_;  // the presenter's life, when it is an engine object
    bool presenterIsObject_ = false;
    std::vector<InstallCall> installCalls_;
    std::vector<engine::HostObject> activityCalls_;
};

struct DesktopHost {
    std::shared_ptr<DesktopPlugin> plugin;
    // The value of the player class's currentActivity field.
    engine::HostObject activity;
};

// Registers the plugin class and the player class; throws std::logic_error when either is there.
DesktopHost RegisterDesktopHost(engine::HostBridge& bridge, engine::Log& log,
                                DesktopPlugin::DataPathSource dataPath,
                                DesktopPlugin::InstallAction install = {});

}  // namespace platform
