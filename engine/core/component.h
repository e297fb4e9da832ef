// Components: behaviour attached to a scene object.
//
// Lifecycle, all on the main thread:
//  - OnCreate: once, the first time the object is active in the hierarchy (at once on activation or
//    instantiation under an active parent; at once in AddComponent on an active object);
//  - OnEnable: each time the component becomes enabled while its object is active in the hierarchy;
//  - OnFirstFrame: once, before its first OnFrame, at the next frame's first-frame step;
//  - OnFrame: every frame while enabled and active (only components that override it cost anything);
//  - OnDisable: when it stops being enabled and active, and before OnDestroy;
//  - OnDestroy: at the end of the frame in which its object was destroyed, if it was ever created.
// An error thrown by a lifecycle step or a delayed call is logged as unhandled, with the component, and
// fails only that step: the frame, the hierarchy change or the destroy batch goes on.
// Routines started by a component stop when its object is deactivated or its destruction is requested.
// A component is owned by its scene object; everything else refers to it through WeakRef<T>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/async/routine.h"
#include "engine/async/task.h"
#include "engine/core/object.h"

namespace engine {

class SceneObject;
class FrameLoop;
class Log;

namespace detail {
// One address per component type: the exact type of a component, told apart without RTTI walks.
template <class T>
inline constexpr char kComponentType = 0;
}  // namespace detail

class Component : public Object {
  public:
    Component() = default;
    ~Component() override;

    SceneObject& Owner() const { return *owner_; }
    FrameLoop& GetFrameLoop() const;
    Log& GetLog() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsEnabledInActiveObject() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInParent() const;
    // On the same object; added when there is none.
    template <class T>
    T& GetOrAddComponent() const;

    // Runs the routine's first step now; the component must be active and enabled.
    void StartRoutine(Routine routine);
    void StopAllRoutines() {
        if (activity_) {
            activity_->routines.StopAll();
        }
    }
    size_t RunningRoutineCount() const { return activity_ ? activity_->routines.Count() : 0; }

    // Fire-and-forget tasks of this component (Task::OwnedBy): cancelled when it is destroyed.
    TaskScope& Tasks() { return GetActivity().tasks; }

    // Calls `method` on this component after `seconds` of scaled time, unless it is destroyed first (a
    // negative or NaN time as a zero one, +inf never).
    template <class C>
    void CallLater(void (C::*method)(), double seconds) {
        C* self = static_cast<C*>(this);
        ScheduleCall([self, method] { (self->*method)(); }, seconds);
    }

    // Whether it was added as exactly T (not a subtype of T).
    template <class T>
    bool IsExactly() const {
        return exactType_ == &detail::kComponentType<T>;
    }

    std::string DebugName() const override;
    // The component's type, as it appears in log lines.
    virtual std::string TypeName() const;

    // Lifecycle hooks, called only by the engine. Overrides stay public so that the engine can tell,
    // from the type, which components have an every-frame step.
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnFirstFrame() {}
    virtual void OnFrame() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // The owner moved to another parent (SetParent), active or not.
    virtual void OnParentChanged() {}

  private:
    friend class SceneObject;
    friend class FrameLoop;

    static constexpr uint32_t kNoFrameSlot = UINT32_MAX;

    void ScheduleCall(std::function<void()> call, double seconds);
    // Lifecycle steps driven by the scene object and the engine.
    void RunCreate();
    void RunEnable();
    void RunDisable();
    void RunDestroy();
    void RunParentChanged() { RunHook(&Component::OnParentChanged, "OnParentChanged"); }
    void RunFirstFrame();
    void RunFrame() { RunHook(&Component::OnFrame, "OnFrame"); }
    void RunHook(void (Component::*hook)(), const char* name);
    void ReportUnhandled(const std::string& where) const;
    void MarkComponentDestroyed();

    // Flags and the frame slot first, in one word that fits the base's tail: a list of ten thousand
    // cards holds about twenty components each, so each byte here counts that many times.
    bool enabled_ : 1 = true;
    bool created_ : 1 = false;
    bool enabledNow_ : 1 = false;  // OnEnable ran and OnDisable has not yet
    bool firstFrameDone_ : 1 = false;
    bool firstFramePending_ : 1 = false;
    bool wantsFrames_ : 1 = false;     // set for types that override OnFrame
    bool wantsFirstFrame_ : 1 = true;  // cleared for types that do not override OnFirstFrame
    uint32_t frameSlot_ = kNoFrameSlot;
    SceneObject* owner_ = nullptr;
    const void* exactType_ = nullptr;  // &kComponentType<T> of the type it was added as

    // Routines, bound tasks and delayed calls. Most components of a large tree never have any, so this
    // is made on first use.
    struct Activity {
        detail::RoutineSet routines;
        TaskScope tasks;
        std::vector<std::unique_ptr<detail::TimerNode>> calls;
    };
    Activity& GetActivity() {
        if (!activity_) {
            activity_ = std::make_unique<Activity>();
        }
        return *activity_;
    }
    std::unique_ptr<Activity> activity_;
};

}  // namespace engine
