#include "platform/render/texture_upload.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/render/etc2.h"
#include "platform/render/gl.h"

namespace rv {

namespace {

constexpr GLenum kEtc2Formats[] = {GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_SRGB8_ETC2,
                                   GL_COMPRESSED_RGBA8_ETC2_EAC, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};

GLenum etc2Format(bool alpha, bool srgb) {
    if (alpha) return srgb ? GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC : GL_COMPRESSED_RGBA8_ETC2_EAC;
    return srgb ? GL_COMPRESSED_SRGB8_ETC2 : GL_COMPRESSED_RGB8_ETC2;
}

std::size_t plainBytes(int w, int h) {
    std::size_t bytes = 0;
    for (;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        bytes += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        if (w == 1 && h == 1) return bytes;
    }
}

void clearErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

bool contextOffersEtc2() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    std::vector<GLint> formats(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    for (GLenum f : kEtc2Formats)
        if (std::find(formats.begin(), formats.end(), static_cast<GLint>(f)) == formats.end()) return false;
    return true;
}

TextureUpload uploadTexture(const Texture& t, bool compress) {
    TextureUpload up;
    clearErrors();
    if (compress) {
        const auto start = std::chrono::steady_clock::now();
        const bool alpha = etc2::needsAlpha(t.rgba.data(), t.width, t.height);
        const std::vector<etc2::Level> chain = etc2::encodeMipChain(
            t.rgba.data(), t.width, t.height, t.srgb, alpha ? etc2::Format::Rgba8 : etc2::Format::Rgb8);
        up.encodeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const GLenum format = etc2Format(alpha, t.srgb);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const etc2::Level& l = chain[i];
            glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), format, l.width, l.height, 0,
                                   static_cast<GLsizei>(l.blocks.size()), l.blocks.data());
            up.bytes += l.blocks.size();
        }
        up.ok = glGetError() == GL_NO_ERROR;
        up.compressed = up.ok;
        if (up.ok) return up;
        up = {};  // the driver would not take it: the plain upload replaces every level
    }
    glTexImage2D(GL_TEXTURE_2D, 0, t.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t.width, t.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, t.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    up.ok = glGetError() == GL_NO_ERROR;
    up.bytes = up.ok ? plainBytes(t.width, t.height) : 0;
    return up;
}

}  // namespace rv
