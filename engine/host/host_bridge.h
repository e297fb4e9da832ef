// The bridge to the host runtime: host classes, looked up by their dotted names, with static methods
// and static fields.
//
// On a phone the host is the application around the engine; on the desktop the player registers
// in-process stand-ins for the classes the host would offer. A call names the class, the method and
// the arguments; the bridge checks the arguments against the kinds the method was registered with
// before the method runs, so a method body can read its arguments without checks. Every failure is a
// HostError that names the class and member and says how to fix it; an error raised inside a method
// reaches the caller as a HostError with the original nested. The bridge owns its classes: a
// HostClass& stays valid as long as the bridge, and classes and members are never removed. Main thread
// only; calls run synchronously on the caller's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host/host_value.h"

namespace engine {

// The engine's player class on the host side and its static field holding the running activity.
inline constexpr std::string_view kPlayerClassName = "com.example.engine.Player";
inline constexpr std::string_view kCurrentActivityField = "currentActivity";

class HostClass {
  public:
    // Receives exactly the arguments the method was registered for.
    using Method = std::function<HostValue(std::span<const HostValue> args)>;

    explicit HostClass(std::string name) : name_(std::move(name)) {}
    HostClass(const HostClass&) = delete;
    HostClass& operator=(const HostClass&) = delete;

    const std::string& Name() const { return name_; }

    // Throw std::logic_error when the name is taken by a method or field of this class.
    HostClass& AddStaticMethod(std::string name, std::vector<HostValueKind> parameters, Method body);
    HostClass& AddStaticField(std::string name, HostValue value);

    // Throws HostError when the field was never added.
    void SetStaticField(std::string_view name, HostValue value);

    HostValue CallStatic(std::string_view method, const std::vector<HostValue>& args = {});
    HostValue GetStaticField(std::string_view field) const;

    bool HasStaticMethod(std::string_view name) const { return FindMethod(name) != nullptr; }
    bool HasStaticField(std::string_view name) const { return FindField(name) != nullptr; }

  private:
    struct MethodEntry {
        std::string name;
        std::vector<HostValueKind> parameters;
        Method body;
    };
    struct FieldEntry {
        std::string name;
        HostValue value;
    };
    const MethodEntry* FindMethod(std::string_view name) const;
    const FieldEntry* FindField(std::string_view name) const;
    void RequireFreeName(const std::string& name) const;
    void CheckArguments(const MethodEntry& method, const std::vector<HostValue>& args) const;

    std::string name_;
    // Entries are never removed and never move: a method may add members while it runs.
    std::vector<std::unique_ptr<MethodEntry>> methods_;
    std::vector<std::unique_ptr<FieldEntry>> fields_;
};

class HostBridge {
  public:
    HostBridge() = default;
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    // A new, empty class; throws std::logic_error when the name is already registered.
    HostClass& Register(std::string className);
    // Throws HostError listing the registered classes when there is none of that name.
    HostClass& FindClass(std::string_view className);
    bool HasClass(std::string_view className) const { return Lookup(className) != nullptr; }

    HostValue CallStatic(std::string_view className, std::string_view method,
                         const std::vector<HostValue>& args = {});
    HostValue GetStaticField(std::string_view className, std::string_view field);

    // A handle for a new host object of the given class, distinct from every other handle this
    // bridge has made.
    HostObject NewObject(std::string className);

    // Expires when this bridge is destroyed: lets a binding made once per process (a facade's lazy
    // instance holding a HostClass&) tell that the bridge it was made on is gone.
    std::weak_ptr<const void> Lifetime() const { return life_; }

  private:
    HostClass* Lookup(std::string_view className) const;
    HostClass& RequireClass(std::string_view className, std::string_view member, std::string_view what);

    std::vector<std::unique_ptr<HostClass>> classes_;
    uint64_t nextObjectId_ = 1;
    std::shared_ptr<const void> life_ = std::make_shared<const int>(0);
};

}  // namespace engine
