// Writing RGBA pictures as PNG files (screenshots). Any thread; no state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

// Writes `rgba` (rows top to bottom, 4 bytes a pixel) to `path`. Returns false and sets `error` (naming
// the path) when the file cannot be written.
bool WritePngFile(const std::string& path, int width, int height, std::span<const uint8_t> rgba,
                  std::string& error);

}  // namespace engine
