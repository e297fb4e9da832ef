// Values that cross the bridge to the host runtime, and the error the bridge raises.
//
// A host value is none, a string, a bool, a 32-bit int (the host's int) or a handle of a host object.
// Handles are opaque: only the bridge mints them, and two handles are equal when they name the same
// host object. Values are plain copies with no tie to the bridge, so they may outlive it (a handle then
// names an object nobody can reach, which is harmless). Main thread only, like the bridge.
#pragma once

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace engine {

class HostBridge;

// Raised for every failed host call: a missing class or member, a call whose arguments do not match,
// an error on the host side (nested inside), or a value read as the wrong kind.
class HostError : public std::runtime_error {
  public:
    explicit HostError(const std::string& message, std::string className = {}, std::string member = {})
        : std::runtime_error(message), className_(std::move(className)), member_(std::move(member)) {}
    // The host class and the method or field involved; empty when the error concerns neither.
    const std::string& ClassName() const { return className_; }
    const std::string& Member() const { return member_; }

  private:
    std::string className_;
    std::string member_;
};

// The order matches the alternatives of HostValue.
enum class HostValueKind { None, String, Bool, Int, Object };

std::string_view HostValueKindName(HostValueKind kind);

class HostObject {
  public:
    // The host class of the object, e.g. the activity's class.
    const std::string& ClassName() const { return className_; }
    uint64_t Id() const { return id_; }
    // "class#id", for messages.
    std::string DebugName() const;

    friend bool operator==(const HostObject&, const HostObject&) = default;

  private:
    friend class HostBridge;
    HostObject(std::string className, uint64_t id) : className_(std::move(className)), id_(id) {}
    std::string className_;
    uint64_t id_ = 0;
};

class HostValue {
  public:
    HostValue() = default;
    HostValue(std::string text) : value_(std::move(text)) {}
    HostValue(std::string_view text) : value_(std::string(text)) {}
    // A null pointer is none, as a null string is on the host.
    HostValue(const char* text) {
        if (text) {
            value_ = std::string(text);
        }
    }
    // Exactly bool and int: a pointer or a long must not slip in as one of them.
    template <class B>
    requires std::same_as<B, bool> HostValue(B flag) : value_(flag) {}
    template <class I>
    requires std::same_as<I, int> HostValue(I number) : value_(number) {}
    HostValue(HostObject object) : value_(std::move(object)) {}

    HostValueKind Kind() const { return static_cast<HostValueKind>(value_.index()); }
    bool IsNone() const { return Kind() == HostValueKind::None; }

    // Each throws HostError naming both kinds when the value is of another kind.
    const std::string& AsString() const;
    bool AsBool() const;
    int AsInt() const;
    const HostObject& AsObject() const;

    friend bool operator==(const HostValue&, const HostValue&) = default;

  private:
    void Expect(HostValueKind kind) const;
    std::variant<std::monostate, std::string, bool, int, HostObject> value_;
};

}  // namespace engine
