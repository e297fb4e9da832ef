// Named keys. The engine's key events carry SDL key codes: a window's keyboard, and a phone's system
// keys, which SDL delivers as keys too (its Back gesture arrives as the system Back key). These are
// the keys the engine names, so that scripts and tests can press them without knowing the codes, and
// the ones that mean "back". Any thread: the table is constant.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace engine {

// The code of a named key: "Escape", "Backspace" or "Back" (the system Back key); none for any other
// name. Names are matched exactly, case included.
std::optional<int> KeyCodeNamed(std::string_view name);
// The names KeyCodeNamed knows, in that order.
const std::vector<std::string_view>& KeyNames();
// Escape, Backspace and the system Back key all mean "go back".
bool IsBackKey(int keyCode);

}  // namespace engine
