// PNG files of RGBA pixels (row 0 at the top), written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// Writes `rgba` (width x height x 4 bytes) to `path` through a temporary file that replaces
// `path` only once it is complete. On failure returns false and says why in `error`.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string& error);

}  // namespace rv
