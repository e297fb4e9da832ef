// The set of fonts the UI's texts draw with: the main faces (regular and bold) and the fallbacks, in the
// order they are tried for a character the faces before them lack. A fallback names the code points it
// serves, so that the one a text needs is known without opening (on the web: without downloading) the
// others. DefaultFontSet (font_set.cpp) is the one place that lists them; a packager changes that table
// or the folders it is built with (CMake: MC_FONT_DIR, MC_FALLBACK_FONT_DIR, MC_CJK_FONT_DIR).
#pragma once

#include <string>
#include <vector>

namespace engine {

struct CodePointRange {
    char32_t first = 0;
    char32_t last = 0;  // inclusive
};

struct FallbackFont {
    std::string regular;  // path of the face file
    std::string bold;     // empty: the regular face, emboldened
    long faceIndex = 0;   // the face in a collection (.ttc)
    // A colour bitmap font: rasterised at its own size and scaled to the text's.
    bool colorBitmaps = false;
    std::vector<CodePointRange> serves;
};

struct FontSet {
    std::string regular;
    std::string bold;
    std::vector<FallbackFont> fallbacks;
};

// The main faces from `mainFolder` (empty: the folder the engine was built with) and the fallbacks from
// the folders the engine was built with.
FontSet DefaultFontSet(const std::string& mainFolder = {});

}  // namespace engine
