/*
 * Finds host classes and their static members by name and runs the methods. A HostBridge call
 * resolves the class with RequireClass and passes on to HostClass, which finds the member, checks
 * the arguments and calls the body. Mistakes in registration throw std::logic_error, while failed
 * lookups and calls throw HostError carrying the class and member names. Searches are linear and
 * match names exactly. Classes and members sit behind unique_ptr, so references and pointers to
 * them survive later additions.
 */
#include "engine/host/host_bridge.h"

#include <exception>
#include <stdexcept>

namespace engine {

namespace {

// Works for both methods_ and fields_, as it needs only pointers to something with a name. Two
// entries a and b give "registered: a, b".
template <class Entries>
std::string JoinNames(const Entries& entries) {
    if (entries.empty()) {
        return "none registered";
    }
    std::string out = "registered: ";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ", " : "") + entries[i]->name;
    }
    return out;
}

std::string JoinKinds(std::span<const HostValueKind> kinds) {
    std::string out;
    for (size_t i = 0; i < kinds.size(); ++i) {
        out += (i ? ", " : "") + std::string(HostValueKindName(kinds[i]));
    }
    return out;
}

// One kind gives "1 argument (...)", two give "2 arguments (..., ...)". It describes both the
// declared and the given side of a mismatch, so the two read alike.
std::string CountedKinds(std::span<const HostValueKind> kinds) {
    if (kinds.empty()) {
        return "no arguments";
    }
    return std::to_string(kinds.size()) + (kinds.size() == 1 ? " argument (" : " arguments (") +
           JoinKinds(kinds) + ")";
}

}  // namespace

// Both checks run before name is moved into the entry, as their messages need it. A refused method
// leaves the class unchanged, and returning the class allows chained calls.
HostClass& HostClass::AddStaticMethod(std::string name, std::vector<HostValueKind> parameters, Method body) {
    RequireFreeName(name);
    if (!body) {
        throw std::logic_error("host method " + name_ + "." + name + " has an empty body: pass a function");
    }
    methods_.push_back(
        std::make_unique<MethodEntry>(MethodEntry{std::move(name), std::move(parameters), std::move(body)}));
    return *this;
}

HostClass& HostClass::AddStaticField(std::string name, HostValue value) {
    RequireFreeName(name);
    fields_.push_back(std::make_unique<FieldEntry>(FieldEntry{std::move(name), std::move(value)}));
    return *this;
}

// Methods and fields share one set of names, and parameters play no part, so a method cannot be
// overloaded.
void HostClass::RequireFreeName(const std::string& name) const {
    if (FindMethod(name) || FindField(name)) {
        throw std::logic_error("host class " + name_ + " already has a static member " + name +
                               ": give the new one another name");
    }
}

// Replaces the value of an existing field and does not compare kinds, so the new value may be of
// another kind. An unknown name throws and does not create the field.
void HostClass::SetStaticField(std::string_view name, HostValue value) {
    for (auto& f : fields_) {
        if (f->name == name) {
            f->value = std::move(value);
            return;
        }
    }
    throw HostError("host class " + name_ + " has no static field " + std::string(name) + " to set (" +
                        JoinNames(fields_) + "); add it with HostClass::AddStaticField first",
                    name_, std::string(name));
}

const HostClass::MethodEntry* HostClass::FindMethod(std::string_view name) const {
    for (const auto& m : methods_) {
        if (m->name == name) {
            return m.get();
        }
    }
    return nullptr;
}

const HostClass::FieldEntry* HostClass::FindField(std::string_view name) const {
    for (const auto& f : fields_) {
        if (f->name == name) {
            return f.get();
        }
    }
    return nullptr;
}

// Kinds must match exactly; nothing is converted. The given kinds are gathered first because both
// messages list them all.
void HostClass::CheckArguments(const MethodEntry& method, const std::vector<HostValue>& args) const {
    std::vector<HostValueKind> given;
    given.reserve(args.size());
    for (const auto& a : args) {
        given.push_back(a.Kind());
    }
    std::string head =
        "host method " + name_ + "." + method.name + " takes " + CountedKinds(method.parameters);
    // Comes before the loop, which indexes both lists by the same i and needs equal lengths.
    if (given.size() != method.parameters.size()) {
        throw HostError(head + ", called with " + CountedKinds(given), name_, method.name);
    }
    // Stops at the first mismatch and counts from 1 in the message, so i = 0 is reported as
    // argument 1.
    for (size_t i = 0; i < given.size(); ++i) {
        if (given[i] != method.parameters[i]) {
            throw HostError(head + ", called with (" + JoinKinds(given) + "): argument " +
                                std::to_string(i + 1) + " must be " +
                                std::string(HostValueKindName(method.parameters[i])) + ", not " +
                                std::string(HostValueKindName(given[i])),
                            name_, method.name);
        }
    }
}

HostValue HostClass::CallStatic(std::string_view methodName, const std::vector<HostValue>& args) {
    const MethodEntry* method = FindMethod(methodName);
    if (!method) {
        throw HostError("host class " + name_ + " has no static method " + std::string(methodName) + " (" +
                            JoinNames(methods_) + ")",
                        name_, std::string(methodName));
    }
    // Bodies may read their arguments by index without checking, because nothing reaches them
    // before this passes.
    CheckArguments(*method, args);
    try {
        // The span views the caller's vector, so a body that needs an argument after it returns
        // must copy it.
        return method->body(std::span<const HostValue>(args));
    } catch (const HostError&) {
        // A HostError already names its class and member, perhaps those of a nested host call, so
        // it goes on unwrapped. This handler has to stay ahead of the general one to get that
        // chance.
        throw;
    } catch (const std::exception& e) {
        // The original exception stays attached as the nested one, for callers that want its type.
        // Anything thrown that is not a std::exception passes through as it is.
        std::throw_with_nested(HostError("host method " + name_ + "." + method->name + " failed: " + e.what(),
                                         name_, method->name));
    }
}

HostValue HostClass::GetStaticField(std::string_view fieldName) const {
    const FieldEntry* field = FindField(fieldName);
    if (!field) {
        throw HostError("host class " + name_ + " has no static field " + std::string(fieldName) + " (" +
                            JoinNames(fields_) + ")",
                        name_, std::string(fieldName));
    }
    // Returned by value, so a later SetStaticField does not replace what the caller holds.
    return field->value;
}

// The reference stays good while the bridge holds the class, even as further classes are
// registered.
HostClass& HostBridge::Register(std::string className) {
    if (Lookup(className)) {
        throw std::logic_error("host class " + className +
                               " is already registered: add members to the class FindClass returns instead");
    }
    classes_.push_back(std::make_unique<HostClass>(std::move(className)));
    return *classes_.back();
}

HostClass* HostBridge::Lookup(std::string_view className) const {
    for (const auto& c : classes_) {
        if (c->Name() == className) {
            return c.get();
        }
    }
    return nullptr;
}

// `member` and `what` only shape the message: with "method" it says which static method cannot be
// reached, and with an empty member, as from FindClass, that clause is left out.
HostClass& HostBridge::RequireClass(std::string_view className, std::string_view member,
                                    std::string_view what) {
    if (HostClass* c = Lookup(className)) {
        return *c;
    }
    std::string names = "none registered";
    if (!classes_.empty()) {
        names = "registered: ";
        for (size_t i = 0; i < classes_.size(); ++i) {
            names += (i ? ", " : "") + classes_[i]->Name();
        }
    }
    std::string message = "host class " + std::string(className) + " is not registered";
    if (!member.empty()) {
        message += ", so its static " + std::string(what) + " " + std::string(member) + " cannot be reached";
    }
    message += " (" + names + "); register it with HostBridge::Register first";
    throw HostError(message, std::string(className), std::string(member));
}

// Throws HostError for an unknown class instead of returning null, so the result needs no check.
HostClass& HostBridge::FindClass(std::string_view className) {
    return RequireClass(className, {}, {});
}

// Fails in two stages: an unknown class throws here, in RequireClass, and an unknown method or
// wrong arguments throw in HostClass::CallStatic.
HostValue HostBridge::CallStatic(std::string_view className, std::string_view method,
                                 const std::vector<HostValue>& args) {
    return RequireClass(className, method, "method").CallStatic(method, args);
}

HostValue HostBridge::GetStaticField(std::string_view className, std::string_view field) {
    return RequireClass(className, field, "field").GetStaticField(field);
}

// Only makes a handle from the name and the next id; the class need not be registered. Two objects
// of one class differ by id.
HostObject HostBridge::NewObject(std::string className) {
    return HostObject(std::move(className), nextObjectId_++);
}

}  // namespace engine
