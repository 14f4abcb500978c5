/*
 * Puts a texture's pixels on the GPU, as ETC2 blocks when asked and as RGBA8 otherwise or when GL
 * refuses the blocks. The compressed path looks for a mip chain on disk under a name built from a
 * hash of the pixels, and encodes and stores the chain when no usable file is there. Disk trouble
 * does not stop an upload: it travels back as a message beside a chain that is still good. The GL
 * functions need a current context, and the upload fills whichever texture the caller has bound to
 * GL_TEXTURE_2D.
 */
#include "platform/render/texture_upload.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/render/gl.h"

namespace rv {

namespace fs = std::filesystem;

namespace {

// The four values etc2Format can return; keep the two in step, or a format could be used that
// contextOffersEtc2 did not look for.
constexpr GLenum kEtc2Formats[] = {GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_SRGB8_ETC2,
                                   GL_COMPRESSED_RGBA8_ETC2_EAC, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};

// Changes whenever the encoder would encode the same pixels differently.
constexpr char kMagic[8] = {'R', 'V', 'E', 'T', 'C', '2', 'v', '1'};

GLenum etc2Format(bool alpha, bool srgb) {
    if (alpha) return srgb ? GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC : GL_COMPRESSED_RGBA8_ETC2_EAC;
    return srgb ? GL_COMPRESSED_SRGB8_ETC2 : GL_COMPRESSED_RGB8_ETC2;
}

// Bytes of a full RGBA8 mip chain, halving each side down to 1x1 and never below 1. A 4x2 texture
// takes 32 + 8 + 4 = 44.
std::size_t plainBytes(int w, int h) {
    std::size_t bytes = 0;
    for (;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        bytes += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        if (w == 1 && h == 1) return bytes;
    }
}

// glGetError hands back one recorded error a call, so older ones are drained before an upload is
// judged by it. The limit of 16 ends the loop on a context that keeps reporting errors.
void clearErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// 64-bit FNV-1a over the size, the colour space and every pixel.
std::uint64_t fingerprint(const Texture& t) {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    // The size is hashed because 2x8 and 4x4 textures can hold identical bytes, and the colour
    // space because the encoder is given it too.
    const int header[3] = {t.width, t.height, t.srgb ? 1 : 0};
    add(header, sizeof header);
    add(t.rgba.data(), t.rgba.size());
    return h;
}

// The part of a file name that comes from the texture's name: letters, digits and '_' only.
std::string fileStem(const std::string& name) {
    std::string s;
    // Dropping '-' matters beyond tidy names: encodedChain uses it to separate stem from hash.
    // "a/b-c.png" becomes "abcpng".
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') s += c;
    return s.empty() ? "texture" : s;
}

// Accepts a file only if its magic, level count, level sizes and length all match what this
// texture would encode to; on any mismatch it returns false and leaves `out` empty.
bool readChain(const fs::path& path, const Texture& t, etc2::Format f, std::vector<etc2::Level>& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool ok = true;
    // After one failed read the rest are skipped and give 0, so callers can read several numbers
    // and test `ok` once.
    auto u32 = [&]() {
        std::uint32_t v = 0;
        ok = ok && std::fread(&v, sizeof v, 1, file) == 1;
        return v;
    };
    char magic[sizeof kMagic] = {};
    ok = std::fread(magic, sizeof magic, 1, file) == 1 && std::memcmp(magic, kMagic, sizeof magic) == 0;
    const int levels = etc2::mipLevels(t.width, t.height);
    ok = ok && u32() == static_cast<std::uint32_t>(levels);
    int w = t.width, h = t.height;
    for (int i = 0; ok && i < levels; ++i, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        const std::uint32_t lw = u32(), lh = u32(), n = u32();
        // The byte count is checked before the buffer is allocated, so a damaged number cannot ask
        // for a huge one.
        ok = ok && lw == static_cast<std::uint32_t>(w) && lh == static_cast<std::uint32_t>(h) &&
             n == etc2::encodedSize(w, h, f);
        if (!ok) break;
        etc2::Level level{w, h, std::vector<std::uint8_t>(n)};
        ok = std::fread(level.blocks.data(), 1, n, file) == n;
        out.push_back(std::move(level));
    }
    ok = ok && std::fgetc(file) == EOF;  // nothing after the last level
    std::fclose(file);
    if (!ok) out.clear();
    return ok;
}

// Writes the chain beside its final name and renames it there, so a reader never sees half a file.
bool writeChain(const fs::path& path, const std::vector<etc2::Level>& chain, std::string& problem) {
    // The process id keeps two processes storing the same texture from writing into one temporary
    // file. It sits in the same directory so that the rename stays within one file system.
    const fs::path tmp = path.string() + ".tmp." + std::to_string(::getpid());
    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) {
        problem = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(kMagic, sizeof kMagic, 1, file) == 1;
    auto u32 = [&](std::size_t v) {
        const auto w = static_cast<std::uint32_t>(v);
        ok = ok && std::fwrite(&w, sizeof w, 1, file) == 1;
    };
    u32(chain.size());
    for (const etc2::Level& l : chain) {
        u32(static_cast<std::size_t>(l.width)), u32(static_cast<std::size_t>(l.height)), u32(l.blocks.size());
        ok = ok && std::fwrite(l.blocks.data(), 1, l.blocks.size(), file) == l.blocks.size();
    }
    if (!ok) problem = std::strerror(errno);
    // Closing flushes what is still buffered, so a full disk may show only here; the file is
    // closed even after an earlier failure, whose message is kept.
    if (std::fclose(file) != 0 && ok) ok = false, problem = std::strerror(errno);
    std::error_code ec;
    if (ok) {
        fs::rename(tmp, path, ec);
        if (ec) ok = false, problem = ec.message();
    }
    if (!ok) fs::remove(tmp, ec);
    return ok;
}

}  // namespace

// True only when all four formats are listed, since which one a texture needs depends on its alpha
// and colour space.
bool contextOffersEtc2() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    std::vector<GLint> formats(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    for (GLenum f : kEtc2Formats)
        if (std::find(formats.begin(), formats.end(), static_cast<GLint>(f)) == formats.end()) return false;
    return true;
}

std::string defaultTextureCacheDir() {
    std::string base;
    // A relative XDG_CACHE_HOME is ignored and HOME tried instead. With neither usable the result
    // is empty, which encodedChain takes as no cache.
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::string(h) + "/.cache";
    } else {
        return {};
    }
    return base + "/rollvane/textures";
}

EncodedChain encodedChain(const Texture& t, const std::string& cacheDir) {
    EncodedChain c;
    // The format is not part of the file name: it follows from the pixels, which the hash covers.
    c.format = etc2::needsAlpha(t.rgba.data(), t.width, t.height) ? etc2::Format::Rgba8 : etc2::Format::Rgb8;
    const std::string stem = fileStem(t.name);
    // Sixteen hex digits, zero-padded, and the terminator; the fixed width is what the clean-up
    // below measures names by.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fingerprint(t)));
    const fs::path path = cacheDir.empty() ? fs::path() : fs::path(cacheDir) / (stem + "-" + hash + ".etc2");
    std::error_code ec;
    if (!path.empty() && fs::exists(path, ec)) {
        if (readChain(path, t, c.format, c.levels)) {
            c.fromCache = true;
            return c;
        }
        c.problem = "the cached file " + path.string() + " is damaged; encoded anew";
    }
    c.levels = etc2::encodeMipChain(t.rgba.data(), t.width, t.height, t.srgb, c.format);
    if (path.empty()) return c;
    std::string problem;
    fs::create_directories(cacheDir, ec);
    if (ec) {
        problem = ec.message();
    } else if (writeChain(path, c.levels, problem)) {
        // This texture's files of other pixels (an older look) are not read again.
        for (const auto& entry : fs::directory_iterator(cacheDir, ec)) {
            const std::string name = entry.path().filename().string();
            // For stem "wood" a match has 4 + 1 + 16 + 5 = 26 characters: stem, '-', hash and
            // ".etc2". The '-' in the prefix keeps "wood2-..." out.
            if (entry.path() != path && name.rfind(stem + "-", 0) == 0 &&
                entry.path().extension() == ".etc2" && name.size() == stem.size() + 1 + 16 + 5)
                fs::remove(entry.path(), ec);
        }
    }
    // A damaged-file message set earlier is kept over a failure to write.
    if (!problem.empty() && c.problem.empty())
        c.problem = "encoded textures cannot be kept in " + cacheDir + " (" + problem + ")";
    return c;
}

TextureUpload uploadTexture(const Texture& t, bool compress, const std::string& cacheDir, bool srgbFormats) {
    // With srgbFormats false, sRGB texels go up as plain data and the shader has to decode them.
    // The cached chain is the same either way, as it depends on t.srgb alone.
    const bool srgb = t.srgb && srgbFormats;
    TextureUpload up;
    clearErrors();
    if (compress) {
        EncodedChain chain = encodedChain(t, cacheDir);
        up.cacheProblem = std::move(chain.problem);
        const GLenum format = etc2Format(chain.format == etc2::Format::Rgba8, srgb);
        for (std::size_t i = 0; i < chain.levels.size(); ++i) {
            const etc2::Level& l = chain.levels[i];
            // Levels are uploaded one by one because GL ES cannot generate mipmaps for ETC2
            // textures.
            glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), format, l.width, l.height, 0,
                                   static_cast<GLsizei>(l.blocks.size()), l.blocks.data());
            up.bytes += l.blocks.size();
        }
        up.ok = glGetError() == GL_NO_ERROR;
        up.compressed = up.ok;
        if (up.ok) return up;
        up.ok = false, up.bytes = 0;  // the driver would not take it: the plain upload replaces every level
    }
    glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t.width, t.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, t.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    up.ok = glGetError() == GL_NO_ERROR;
    up.bytes = up.ok ? plainBytes(t.width, t.height) : 0;
    return up;
}

}  // namespace rv
