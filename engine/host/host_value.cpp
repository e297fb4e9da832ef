/*
 * Turns the kind of a host value into text and guards its typed reads. Each read first passes the
 * kind it wants to Expect, which throws on a mismatch, so the std::get after it finds the right
 * alternative.
 */
#include "engine/host/host_value.h"

namespace engine {

std::string_view HostValueKindName(HostValueKind kind) {
    switch (kind) {
        case HostValueKind::None:
            return "none";
        case HostValueKind::String:
            return "string";
        case HostValueKind::Bool:
            return "bool";
        case HostValueKind::Int:
            return "int";
        case HostValueKind::Object:
            return "object";
    }
    // Reached only when the argument holds a number that is no enumerator.
    return "unknown";
}

std::string HostObject::DebugName() const {
    return className_ + "#" + std::to_string(id_);
}

void HostValue::Expect(HostValueKind kind) const {
    if (Kind() != kind) {
        throw HostError("host value is " + std::string(HostValueKindName(Kind())) + ", not " +
                        std::string(HostValueKindName(kind)) + ": check Kind() before reading it as one");
    }
}

// The reference points into this value, so it must not be used after the value is destroyed or
// reassigned.
const std::string& HostValue::AsString() const {
    Expect(HostValueKind::String);
    return std::get<std::string>(value_);
}

bool HostValue::AsBool() const {
    Expect(HostValueKind::Bool);
    return std::get<bool>(value_);
}

int HostValue::AsInt() const {
    Expect(HostValueKind::Int);
    return std::get<int>(value_);
}

const HostObject& HostValue::AsObject() const {
    Expect(HostValueKind::Object);
    return std::get<HostObject>(value_);
}

}  // namespace engine
