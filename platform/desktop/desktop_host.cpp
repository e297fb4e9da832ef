/*
 * Puts a plugin class and a player class on a HostBridge, so that calls made through the bridge
 * end in DesktopPlugin's private methods. RegisterDesktopHost is the entry point: it has
 * DesktopPlugin::Register bind four lambdas to one shared plugin, then publishes an activity
 * handle. Install and activity calls are appended to vectors that the plugin keeps, while toasts
 * go to the log and then to the current presenter.
 */
#include "platform/desktop/desktop_host.h"

#include <stdexcept>

#include "engine/core/log.h"

namespace platform {

using engine::HostBridge;
using engine::HostError;
using engine::HostObject;
using engine::HostValue;
using engine::HostValueKind;
using engine::Log;
using engine::Object;
using engine::ToastPresenter;
using engine::WeakRef;

std::shared_ptr<DesktopPlugin> DesktopPlugin::Register(HostBridge& bridge, Log& log, DataPathSource dataPath,
                                                       InstallAction install) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<DesktopPlugin> plugin(new DesktopPlugin(log, std::move(dataPath), std::move(install)));
    using K = HostValueKind;
    using Args = std::span<const HostValue>;
    // Each method holds the plugin, so it lives while the bridge can still call it.
    bridge.Register(std::string(kOpenUrlClassName))
        .AddStaticMethod("showToast", {K::String},
                         [plugin](Args a) {
                             plugin->ShowToast(a[0].AsString());
                             return HostValue();
                         })
        .AddStaticMethod("getDataPath", {}, [plugin](Args) { return HostValue(plugin->GetDataPath()); })
        .AddStaticMethod("installMode", {K::String, K::String, K::Object},
                         [plugin](Args a) {
                             plugin->InstallMode(a[0].AsString(), a[1].AsString(), a[2].AsObject());
                             return HostValue();
                         })
        .AddStaticMethod("setActivity", {K::Object}, [plugin](Args a) {
            plugin->SetActivity(a[0].AsObject());
            return HostValue();
        });
    return plugin;
}

// Null needs no branch: the cast gives null too, which clears all three fields together.
void DesktopPlugin::SetToastPresenter(ToastPresenter* presenter) {
    Object* object = dynamic_cast<Object*>(presenter);
    presenter_ = presenter;
    presenterObject_ = WeakRef<Object>(object);
    // Tells a presenter that was never an engine object from one that was destroyed; the weak
    // reference is empty for both.
    presenterIsObject_ = object != nullptr;
}

void DesktopPlugin::ShowToast(const std::string& text) {
    log_->Info("toast: " + text);
    // Must come before presenter_ is used, since the raw pointer dangles once the object is gone.
    if (presenterIsObject_ && presenterObject_.IsNone()) {
        // Destroyed since it was set: fall back to the log alone.
        SetToastPresenter(nullptr);
    }
    if (presenter_) {
        presenter_->ShowToast(text, engine::kShortToastSeconds);
    }
}

// An empty dataPath_ also ends as a HostError, because std::bad_function_call is a std::exception.
std::string DesktopPlugin::GetDataPath() const {
    try {
        return dataPath_();
    } catch (const std::exception& e) {
        // Not set yet: the call fails the way host calls fail.
        throw HostError(e.what(), std::string(kOpenUrlClassName), "getDataPath");
    }
}

void DesktopPlugin::InstallMode(const std::string& packageName, const std::string& modPath,
                                const HostObject& activity) {
    installCalls_.push_back(InstallCall{packageName, modPath, activity});
    if (install_) {
        // The action gets a reference into installCalls_, good only until another recorded call
        // makes the vector grow.
        install_(installCalls_.back());
        return;
    }
    log_->Info("installMode: " + std::string(kNoGameOnDesktop) + "; " + modPath + " for " + packageName +
               " is left where it is");
}

void DesktopPlugin::SetActivity(const HostObject& activity) {
    activityCalls_.push_back(activity);
}

DesktopHost RegisterDesktopHost(HostBridge& bridge, Log& log, DesktopPlugin::DataPathSource dataPath,
                                DesktopPlugin::InstallAction install) {
    // Checked before anything is registered, so a second call throws without changing the bridge.
    if (bridge.HasClass(engine::kPlayerClassName)) {
        throw std::logic_error("host class " + std::string(engine::kPlayerClassName) +
                               " is already registered: register the desktop host once per bridge");
    }
    auto plugin = DesktopPlugin::Register(bridge, log, std::move(dataPath), std::move(install));
    HostObject activity = bridge.NewObject(std::string(kDesktopActivityClassName));
    bridge.Register(std::string(engine::kPlayerClassName))
        .AddStaticField(std::string(engine::kCurrentActivityField), activity);
    // The caller's activity handle is the one stored in the static field.
    return DesktopHost{std::move(plugin), std::move(activity)};
}

}  // namespace platform
