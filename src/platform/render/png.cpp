/*
 * Compresses the pixels to PNG in memory, writes the bytes to a sibling file ending in ".part",
 * then renames that to the target path. Encoding comes first, so its failure touches no file; a
 * later failure removes the partial file.
 */
#include "platform/render/png.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rv {

namespace {
// The encoder hands over its output in pieces through this callback, so bytes are added after
// those already there.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string& error) {
    // Widening before multiplying keeps large sizes from overflowing int; a 2x2 picture needs 16
    // bytes.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = "the picture has no pixels or the wrong number of them";
        return false;
    }
    std::vector<std::uint8_t> encoded;
    if (!stbi_write_png_to_func(append, &encoded, width, height, 4, rgba.data(), width * 4) ||
        encoded.empty()) {
        error = "PNG encoding failed";
        return false;
    }
    const std::string tmp = path + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
    // Saved now because fclose may overwrite errno.
    int writeErr = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        error = "cannot write " + tmp + ": " + std::strerror(writeErr ? writeErr : errno);
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace rv
