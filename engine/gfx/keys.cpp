/*
 * Maps a small constant table of key names to SDL key codes and lists those names in table order.
 */
#include "engine/gfx/keys.h"

#include <SDL_keycode.h>

#include <array>
#include <utility>

namespace engine {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 3> kNamedKeys = {{
    {"Escape", SDLK_ESCAPE},
    {"Backspace", SDLK_BACKSPACE},
    {"Back", SDLK_AC_BACK},
}};

}  // namespace

// Compares exactly, so "Escape" gives SDLK_ESCAPE while "escape" gives none.
std::optional<int> KeyCodeNamed(std::string_view name) {
    for (const auto& [known, code] : kNamedKeys) {
        if (known == name) {
            return code;
        }
    }
    return std::nullopt;
}

const std::vector<std::string_view>& KeyNames() {
    // Built once, on the first call; the views point at string literals, so they stay valid for
    // the whole run.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& named : kNamedKeys) {
            out.push_back(named.first);
        }
        return out;
    }();
    return names;
}

bool IsBackKey(int keyCode) {
    return keyCode == SDLK_ESCAPE || keyCode == SDLK_BACKSPACE || keyCode == SDLK_AC_BACK;
}

}  // namespace engine
