/*
 * Drives one component through its life: create, enable, first frame, disable and destroy, with
 * each step guarded by a flag so that repeating it does nothing. `enabled_` holds what was asked
 * for, while `enabledNow_` records that the enable step has run and its undoing is still due. Each
 * step updates flags and frame loop registrations before it calls the matching hook, and an error
 * from a hook is logged instead of reaching the caller. Routines stop at disable, whereas delayed
 * calls and owned tasks last until destroy.
 */
#include "engine/core/component.h"

#include <cstdio>
#include <stdexcept>
#include <typeinfo>

#include "engine/core/frame_loop.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/type_name.h"

namespace engine {

// Runs no hooks, since the derived part is already gone by now; OnDisable and OnDestroy need
// RunDestroy to be called earlier.
Component::~Component() {
    StopAllRoutines();
    // Normally removed by the disable step; this covers a component freed without one.
    if (frameSlot_ != Component::kNoFrameSlot && owner_) {
        owner_->GetFrameLoop().RemoveFrameStep(*this);
    }
    MarkComponentDestroyed();
}

FrameLoop& Component::GetFrameLoop() const {
    return owner_->GetFrameLoop();
}

Log& Component::GetLog() const {
    return detail::CurrentRuntime().GetLog();
}

bool Component::IsEnabledInActiveObject() const {
    return IsAlive() && enabled_ && owner_ && owner_->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (owner_) {
        owner_->GetScene().CheckThread("Component::SetEnabled");
    }
    if (enabled_ == enabled) {
        return;
    }
    // Kept even when the object is inactive: the wish is stored and the enable or disable step is
    // left for later.
    enabled_ = enabled;
    if (!owner_ || !owner_->ActiveInHierarchy() || !IsAlive()) {
        return;
    }
    if (enabled) {
        RunEnable();
    } else {
        RunDisable();
    }
}

void Component::StartRoutine(Routine routine) {
    if (owner_) {
        owner_->GetScene().CheckThread("Component::StartRoutine");
    }
    if (!IsEnabledInActiveObject()) {
        throw std::logic_error("StartRoutine on " + DebugName() +
                               ", which is not active and enabled: activate its object first");
    }
    GetActivity().routines.Start(std::move(routine), DebugName());
}

std::string Component::TypeName() const {
    std::string name = ReadableTypeName(typeid(*this));
    auto colon = name.rfind("::");
    // "game::ui::Button" has its last "::" at 8, so the text from 10 on, "Button", is returned.
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Component::DebugName() const {
    return (owner_ ? owner_->Name() : std::string("?")) + "." + TypeName();
}

void Component::ScheduleCall(std::function<void()> call, double seconds) {
    auto& rt = detail::CurrentRuntime();
    auto node = std::make_unique<detail::TimerNode>();
    detail::TimerNode* raw = node.get();
    raw->scaled = true;
    // The node is owned by this component, so it unlinks itself if the component goes first.
    raw->fire = [this, raw, call = std::move(call)] {
        auto keep = std::move(call);
        auto& calls = activity_->calls;
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (it->get() == raw) {
                calls.erase(it);  // destroys `raw` and this closure's storage; `keep` survives
                break;
            }
        }
        if (IsAlive()) {
            try {
                keep();
            } catch (...) {
                ReportUnhandled("a delayed call of " + DebugName());
            }
        }
    };
    // The runtime links the node by address; the unique_ptr keeps that address fixed while `calls`
    // grows. Zero, negative or NaN seconds fire at the next timer pass.
    rt.AddTimer(*raw, seconds);
    GetActivity().calls.push_back(std::move(node));
}

void Component::RunCreate() {
    if (created_) {
        return;
    }
    // Set before the hook, so a hook that throws still counts as created and OnDestroy will run.
    created_ = true;
    RunHook(&Component::OnCreate, "OnCreate");
}

void Component::RunEnable() {
    if (enabledNow_ || !IsAlive()) {
        return;
    }
    enabledNow_ = true;
    FrameLoop& loop = GetFrameLoop();
    // A component disabled and enabled again before its first frame is still pending, so it is not
    // queued twice.
    if (!firstFrameDone_ && !firstFramePending_) {
        if (wantsFirstFrame_ || wantsFrames_) {
            firstFramePending_ = true;
            loop.QueueFirstFrame(*this);
        } else {
            firstFrameDone_ = true;  // nothing to run; a long list of plain widgets queues nothing
        }
    }
    if (wantsFrames_) {
        loop.AddFrameStep(*this);
    }
    loop.RequestRedraw();
    // Last, so that a hook which disables its own component finds the registrations made and
    // RunDisable can undo them.
    RunHook(&Component::OnEnable, "OnEnable");
}

void Component::RunDisable() {
    if (!enabledNow_) {
        return;
    }
    enabledNow_ = false;
    FrameLoop& loop = GetFrameLoop();
    if (wantsFrames_) {
        loop.RemoveFrameStep(*this);
    }
    StopAllRoutines();
    loop.RequestRedraw();
    RunHook(&Component::OnDisable, "OnDisable");
}

void Component::RunFirstFrame() {
    firstFramePending_ = false;
    if (firstFrameDone_) {
        return;
    }
    firstFrameDone_ = true;
    RunHook(&Component::OnFirstFrame, "OnFirstFrame");
}

void Component::RunDestroy() {
    RunDisable();
    // RunDisable returns early for a component that isn't enabled, and its hook runs after its own
    // stop, so routines may remain.
    StopAllRoutines();
    if (activity_) {
        activity_->calls.clear();
    }
    if (created_) {
        RunHook(&Component::OnDestroy, "OnDestroy");
    }
    // Its fire-and-forget tasks must never resume into this component.
    if (activity_) {
        // Closed after OnDestroy, so tasks that hook hands to the scope end too.
        activity_->tasks.Close();
    }
}

void Component::RunHook(void (Component::*hook)(), const char* name) {
    try {
        (this->*hook)();
    } catch (...) {
        ReportUnhandled(DebugName() + "." + name);
    }
}

// Call only from inside a catch block, as the text comes from the exception being handled. Uses
// TryCurrentRuntime because CurrentRuntime would throw when no runtime is bound.
void Component::ReportUnhandled(const std::string& where) const {
    std::string line = "Unhandled error in " + where + ": " + DescribeError(std::current_exception());
    if (auto* rt = detail::TryCurrentRuntime()) {
        rt->GetLog().Error(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void Component::MarkComponentDestroyed() {
    MarkDestroyed();
}

}  // namespace engine
