/*
 * Each setter writes its value into the map for that parameter kind and then appends a text entry
 * to one shared call log, so the log keeps the order of calls across kinds.
 */
#include "engine/ui/animator.h"

namespace engine {

namespace {
// Searches with find, so a read adds no entry to the map. A name that was never set reads as the
// fallback, just like one set to false or zero.
template <class M, class V>
V Lookup(const M& map, const std::string& name, V fallback) {
    auto it = map.find(name);
    return it == map.end() ? fallback : it->second;
}
}  // namespace

void Animator::SetTrigger(const std::string& name) {
    triggers_[name] = true;
    calls_.push_back("SetTrigger " + name);
}

void Animator::ResetTrigger(const std::string& name) {
    triggers_[name] = false;
    calls_.push_back("ResetTrigger " + name);
}

bool Animator::IsTriggerSet(const std::string& name) const {
    return Lookup(triggers_, name, false);
}

void Animator::SetBool(const std::string& name, bool value) {
    bools_[name] = value;
    calls_.push_back("SetBool " + name + (value ? " true" : " false"));
}

bool Animator::GetBool(const std::string& name) const {
    return Lookup(bools_, name, false);
}

void Animator::SetFloat(const std::string& name, float value) {
    floats_[name] = value;
    // std::to_string writes six decimals, so setting Speed to 1.5 is logged as "SetFloat Speed
    // 1.500000".
    calls_.push_back("SetFloat " + name + " " + std::to_string(value));
}

float Animator::GetFloat(const std::string& name) const {
    return Lookup(floats_, name, 0.0f);
}

void Animator::SetInteger(const std::string& name, int value) {
    ints_[name] = value;
    calls_.push_back("SetInteger " + name + " " + std::to_string(value));
}

int Animator::GetInteger(const std::string& name) const {
    return Lookup(ints_, name, 0);
}

void Animator::Play(const std::string& state) {
    state_ = state;
    calls_.push_back("Play " + state);
}

}  // namespace engine
