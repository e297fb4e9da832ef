// Animators: a component that screens hold and drive with named parameters. There is no animation
// system behind it: it keeps the parameters, a current state name that Play sets, and a record of every
// call in order, which scenes and tests can read back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace engine {

class Animator final : public Component {
  public:
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    bool IsTriggerSet(const std::string& name) const;
    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;
    void SetFloat(const std::string& name, float value);
    float GetFloat(const std::string& name) const;
    void SetInteger(const std::string& name, int value);
    int GetInteger(const std::string& name) const;

    void Play(const std::string& state);
    const std::string& CurrentState() const { return state_; }

    // "SetTrigger Open", "SetBool Visible true", "Play Idle", ... in call order.
    const std::vector<std::string>& Calls() const { return calls_; }

  private:
    std::map<std::string, bool> triggers_;
    std::map<std::string, bool> bools_;
    std::map<std::string, float> floats_;
    std::map<std::string, int> ints_;
    std::string state_;
    std::vector<std::string> calls_;
};

}  // namespace engine
