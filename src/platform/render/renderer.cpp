// [SECTION] helpers: colour, matrices, bounds, frustum planes
// [SECTION] GL programs
// [SECTION] GPU caches: meshes and textures uploaded once, dropped when their owner is gone
// [SECTION] frame targets: multisampled frame, resolved frame, shadow map
// [SECTION] gathering and batching the scene
// [SECTION] the frame: shadow pass, lit pass, overlays, resolve, present
// [SECTION] capture
#include "platform/render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/gl.h"
#include "platform/render/mesh.h"
#include "platform/render/png.h"
#include "platform/render/procedural.h"
#include "platform/render/shaders.h"
#include "platform/render/texture_upload.h"
#include "platform/system/system.h"

namespace rv {

// ---------------------------------------------------------------- [SECTION] helpers

namespace {

float srgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Vec3 linear(Color c, float scale = 1.0f) {
    return Vec3{srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)} * scale;
}

// Inverse transpose of the upper 3x3 of `m`, column-major, for normals.
void normalMatrix(const Mat4& t, float out[9]) {
    const auto& m = t.m;
    float a = m[0][0], b = m[1][0], c = m[2][0];
    float d = m[0][1], e = m[1][1], f = m[2][1];
    float g = m[0][2], h = m[1][2], i = m[2][2];
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    float k = det != 0 ? 1.0f / det : 0.0f;
    // inverse = adj / det; its transpose is the cofactor matrix / det.
    float cof[3][3] = {{A, B, C},
                       {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                       {b * f - c * e, -(a * f - c * d), a * e - b * d}};
    // cof[row][col]; column-major output: column j, row r.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            out[col * 3 + row] = cof[row][col] * k;
}

struct Aabb {
    Vec3 min, max;
};

// FNV-1a over the values that make a picture.
struct Signature {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& v) {
        static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
        bytes(&v, sizeof v);
    }
    void add(Vec3 v) { add(v.x), add(v.y), add(v.z); }
    void add(Color c) { add(c.r), add(c.g), add(c.b), add(c.a); }
};

Aabb transformBounds(const Aabb& local, const Mat4& m) {
    Vec3 centre = (local.min + local.max) * 0.5f;
    Vec3 half = (local.max - local.min) * 0.5f;
    Vec3 c = m.transformPoint(centre);
    Vec3 e{std::abs(m.m[0][0]) * half.x + std::abs(m.m[1][0]) * half.y + std::abs(m.m[2][0]) * half.z,
           std::abs(m.m[0][1]) * half.x + std::abs(m.m[1][1]) * half.y + std::abs(m.m[2][1]) * half.z,
           std::abs(m.m[0][2]) * half.x + std::abs(m.m[1][2]) * half.y + std::abs(m.m[2][2]) * half.z};
    return {c - e, c + e};
}

// The six planes (a, b, c, d; inside when a x + b y + c z + d >= 0) of a view-projection.
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& vp) {
        auto row = [&](int r) { return Vec4{vp.m[0][r], vp.m[1][r], vp.m[2][r], vp.m[3][r]}; };
        Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        auto add = [](Vec4 a, Vec4 b, float s) {
            return Vec4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
        };
        planes[0] = add(r3, r0, 1);
        planes[1] = add(r3, r0, -1);
        planes[2] = add(r3, r1, 1);
        planes[3] = add(r3, r1, -1);
        planes[4] = add(r3, r2, 1);
        planes[5] = add(r3, r2, -1);
    }
    bool touches(const Aabb& b) const {
        for (const Vec4& p : planes) {
            Vec3 far{p.x >= 0 ? b.max.x : b.min.x, p.y >= 0 ? b.max.y : b.min.y,
                     p.z >= 0 ? b.max.z : b.min.z};
            if (p.x * far.x + p.y * far.y + p.z * far.z + p.w < 0) return false;
        }
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------- [SECTION] GL programs

namespace {

GLuint compile(GLenum type, const char* source, std::string& error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const char* vs, const char* fs, std::string& error) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error = log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

struct LitProgram {
    GLuint id = 0;
    GLint viewProjection, lightViewProjection, normalOffset, color, texture, textureScale, shininess,
        specular, toLight, lightColor, skyAmbient, groundAmbient, cameraPosition, shadowMap, shadowTexel,
        shadowStrength, ceilingHeight, stripColor, emissive, alphaScale, mirrorY, mirrorFade;
    void locate() {
        auto u = [&](const char* n) { return glGetUniformLocation(id, n); };
        viewProjection = u("uViewProjection");
        lightViewProjection = u("uLightViewProjection");
        normalOffset = u("uNormalOffset");
        color = u("uColor");
        texture = u("uTexture");
        textureScale = u("uTextureScale");
        shininess = u("uShininess");
        specular = u("uSpecular");
        toLight = u("uToLight");
        lightColor = u("uLightColor");
        skyAmbient = u("uSkyAmbient");
        groundAmbient = u("uGroundAmbient");
        cameraPosition = u("uCameraPosition");
        shadowMap = u("uShadowMap");
        shadowTexel = u("uShadowTexel");
        shadowStrength = u("uShadowStrength");
        ceilingHeight = u("uCeilingHeight");
        stripColor = u("uStripColor");
        emissive = u("uEmissive");
        alphaScale = u("uAlphaScale");
        mirrorY = u("uMirrorY");
        mirrorFade = u("uMirrorFade");
    }
    bool failed = false;  // did not build; the full variant stands in
    int pass = -1;        // the pass whose uniforms it holds
};

struct ShadowProgram {
    GLuint id = 0;
    GLint lightViewProjection;
};

// The lit shader's switches (see shaders.h); a set of them picks a variant.
enum LitFeature : unsigned {
    kShadowed = 1,
    kGlossy = 2,
    kTextured = 4,
    kMirrored = 8,
    kSoftShadows = 16,
    kDecodeSrgb = 32,  // with kTextured: the texture holds sRGB bytes in a plain format
};
constexpr unsigned kLitVariants = 64;
// The full shader, which stands in for a variant that does not build.
constexpr unsigned kAllLitFeatures = kShadowed | kGlossy | kTextured | kMirrored | kSoftShadows;

std::string litFragmentSource(unsigned features) {
    std::string defines;
    if (features & kShadowed) defines += "#define SHADOWED\n";
    if (features & kGlossy) defines += "#define GLOSSY\n";
    if (features & kTextured) defines += "#define TEXTURED\n";
    if (features & kMirrored) defines += "#define MIRRORED\n";
    if (features & kSoftShadows) defines += "#define SOFT_SHADOWS\n";
    if (features & kDecodeSrgb) defines += "#define DECODE_SRGB\n";
    std::string source = shaders::kLitFragment;
    source.insert(source.find('\n') + 1, defines);  // after the version line
    return source;
}

// What a material asks of the lit shader, whatever the pass; `decodeSrgb`: sRGB textures are
// uploaded as plain data.
unsigned materialFeatures(const Material& m, bool decodeSrgb) {
    unsigned f = 0;
    if (m.shininess > 48.0f && m.specular > 0) f |= kGlossy;
    if (m.texture) f |= kTextured;
    if (m.texture && m.texture->srgb && decodeSrgb) f |= kDecodeSrgb;
    return f;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] GPU caches

namespace {

constexpr GLuint kInstanceStride = 25 * sizeof(float);  // model matrix, normal matrix
constexpr float kMirrorReach = 2.0f;                    // metres above a mirror that it still shows
constexpr float kMirrorFade = 3.0f;  // how fast a mirrored image fades below the mirror, per metre

struct GpuMesh {
    std::weak_ptr<const Mesh> owner;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    Aabb bounds{};
    bool drawable = false;
    std::int64_t usedInFrame = 0;
};

struct GpuTexture {
    std::weak_ptr<const Texture> owner;
    GLuint id = 0;
    std::size_t bytes = 0;
    bool drawable = false;
    std::int64_t usedInFrame = 0;
};

}  // namespace

struct Renderer::Gpu {
    LitProgram lit[kLitVariants];  // by LitFeature set, built when first drawn with
    ShadowProgram shadow;
    ShadowProgram mirrorMask;  // same inputs as the shadow program
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    GLuint white = 0;
    bool etc2 = false;  // textures are uploaded as ETC2
    // sRGB textures are uploaded as plain data and decoded by the lit shader after filtering.
    bool decodeSrgb = false;
    std::string textureCacheDir;
    bool cacheProblemLogged = false;
    GLuint instanceBuffer = 0;
    GLsizeiptr instanceCapacity = 0;
    float maxAnisotropy = 0;

    // Frame targets.
    int width = 0, height = 0, samples = 0;
    int sceneWidth = 0, sceneHeight = 0;  // of the frame the world is drawn into
    GLuint frameFbo = 0, frameColor = 0, frameDepth = 0;
    GLuint resolvedFbo = 0, resolvedColor = 0;
    GLuint shadowFbo = 0, shadowDepth = 0;
    int shadowSize = 0;
    // The casters that stay put, drawn from the light once; a frame with moving casters copies it
    // into the shadow map and adds only those.
    GLuint stillFbo = 0, stillDepth = 0;
    std::uint64_t stillSignature = 0;  // of what the still map holds

    // Scratch kept across frames so a frame allocates nothing once warm.
    struct Item {
        const GpuMesh* mesh;
        const GpuMesh* shadowMesh;
        const Material* material;
        bool cast, receive;
        float data[25];
        Aabb world;
        const MeshRenderer* owner = nullptr;
        bool moving = false;  // a caster that moved within the last kStillFrames frames
    };
    std::vector<Item> items;
    // Where each shadow caster stood, to tell the casters that stay put from those that move.
    struct Placement {
        float model[16];
        int stillFrames = 0;
        std::int64_t seenInFrame = 0;
    };
    std::unordered_map<const MeshRenderer*, Placement> placements;
    std::vector<Item> mirrored;  // copies of items turned over the mirror
    std::vector<const Item*> litList, shadowList, mirrorList;
    struct Batch {
        float nearest;  // squared distance from the eye to the nearest of its items
        std::size_t from, to;
    };
    std::vector<Batch> batches;
    std::vector<const Item*> reordered;
    std::vector<float> scratch;

    Log* log = nullptr;
    std::int64_t frame = 0;             // the frame being drawn, stamped on what it uses
    int passes = 0;                     // lit passes drawn, to tell a variant's uniforms stale
    std::uint64_t shadowSignature = 0;  // of what the shadow map holds

    ~Gpu() {
        for (auto& [k, m] : meshes)
            release(m);
        for (auto& [k, t] : textures)
            if (t.id) glDeleteTextures(1, &t.id);
        GLuint bufs[] = {instanceBuffer};
        glDeleteBuffers(1, bufs);
        if (white) glDeleteTextures(1, &white);
        releaseTargets();
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
        if (shadowDepth) glDeleteTextures(1, &shadowDepth);
        releaseStillMap();
        for (const LitProgram& p : lit)
            if (p.id) glDeleteProgram(p.id);
        if (shadow.id) glDeleteProgram(shadow.id);
        if (mirrorMask.id) glDeleteProgram(mirrorMask.id);
    }

    // The lit variant with `features`, built on first use; the full one if it does not build.
    LitProgram& litVariant(unsigned features) {
        LitProgram& p = lit[features];
        if (p.id || p.failed) return p.id ? p : lit[kAllLitFeatures];
        std::string error;
        p.id = link(shaders::kLitVertex, litFragmentSource(features).c_str(), error);
        if (!p.id) {
            p.failed = true;
            log->write("A lit shader variant does not build: " + error);
            return lit[kAllLitFeatures];
        }
        p.locate();
        return p;
    }

    static void release(GpuMesh& m) {
        if (m.vao) glDeleteVertexArrays(1, &m.vao);
        if (m.vbo) glDeleteBuffers(1, &m.vbo);
        if (m.ibo) glDeleteBuffers(1, &m.ibo);
        m = GpuMesh{};
    }

    void releaseTargets() {
        if (frameFbo) glDeleteFramebuffers(1, &frameFbo);
        if (frameColor) glDeleteRenderbuffers(1, &frameColor);
        if (frameDepth) glDeleteRenderbuffers(1, &frameDepth);
        if (resolvedFbo) glDeleteFramebuffers(1, &resolvedFbo);
        if (resolvedColor) glDeleteTextures(1, &resolvedColor);
        frameFbo = frameColor = frameDepth = resolvedFbo = resolvedColor = 0;
        width = height = sceneWidth = sceneHeight = 0;
    }

    const GpuMesh* mesh(const MeshRef& ref) {
        const Mesh* key = ref.get();
        auto it = meshes.find(key);
        if (it != meshes.end()) {
            if (!it->second.owner.expired()) {
                it->second.usedInFrame = frame;
                return &it->second;
            }
            release(it->second);  // another mesh now lives at this address
        }
        GpuMesh& g = meshes[key];
        g.owner = ref;
        g.usedInFrame = frame;
        upload(*ref, g);
        return &g;
    }

    void upload(const Mesh& m, GpuMesh& g) {
        const std::size_t n = m.positions.size();
        bool ok = n > 0 && !m.indices.empty() && m.indices.size() % 3 == 0;
        for (std::uint32_t i : m.indices)
            ok = ok && i < n;
        if (!ok) {
            log->write("Mesh '" + m.name + "' has no triangles or an index out of range; it is not drawn");
            return;
        }
        std::vector<float> v(n * 8);
        for (std::size_t i = 0; i < n; ++i) {
            Vec3 p = m.positions[i];
            Vec3 nr = i < m.normals.size() ? m.normals[i] : Vec3{0, 1, 0};
            Vec2 uv = i < m.uvs.size() ? m.uvs[i] : Vec2{};
            float* o = &v[i * 8];
            o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = nr.x, o[4] = nr.y, o[5] = nr.z, o[6] = uv.x,
            o[7] = uv.y;
        }
        procedural::Bounds b = procedural::bounds(m);
        g.bounds = {b.min, b.max};
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                     GL_STATIC_DRAW);
        const GLsizei stride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        for (GLuint a = 3; a <= 9; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        glGenBuffers(1, &g.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(m.indices.size() * sizeof(std::uint32_t)), m.indices.data(),
                     GL_STATIC_DRAW);
        glBindVertexArray(0);
        g.indexCount = static_cast<GLsizei>(m.indices.size());
        g.drawable = true;
    }

    GLuint texture(const TextureRef& ref) {
        if (!ref) return white;
        const Texture* key = ref.get();
        auto it = textures.find(key);
        if (it != textures.end()) {
            if (!it->second.owner.expired()) {
                it->second.usedInFrame = frame;
                return it->second.drawable ? it->second.id : white;
            }
            if (it->second.id) glDeleteTextures(1, &it->second.id);
            it->second = GpuTexture{};
        }
        GpuTexture& g = textures[key];
        g.owner = ref;
        g.usedInFrame = frame;
        const Texture& t = *ref;
        if (t.width <= 0 || t.height <= 0 ||
            t.rgba.size() != static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4) {
            log->write("Texture '" + t.name + "' has the wrong number of pixels; drawn without it");
            return white;
        }
        glGenTextures(1, &g.id);
        glBindTexture(GL_TEXTURE_2D, g.id);
        const TextureUpload up = uploadTexture(t, etc2, textureCacheDir, !decodeSrgb);
        if (!up.cacheProblem.empty() && !cacheProblemLogged) {
            log->write("Texture cache: " + up.cacheProblem);
            cacheProblemLogged = true;
        }
        if (etc2 && !up.compressed) {
            log->write("The driver refused the ETC2 texture '" + t.name +
                       "'; textures are uploaded uncompressed");
            etc2 = false;
        }
        if (!up.ok) {
            log->write("Texture '" + t.name + "' could not be uploaded; drawn without it");
            return white;
        }
        g.bytes = up.bytes;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        if (maxAnisotropy > 1) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy);
        g.drawable = true;
        return g.id;
    }

    // Forgets GPU copies of meshes and textures nobody holds any more, and with `unusedSince`,
    // those no frame drew since then.
    void sweep(std::int64_t unusedSince = -1) {
        auto stale = [&](const auto& g) { return g.owner.expired() || g.usedInFrame < unusedSince; };
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (stale(it->second)) {
                release(it->second);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (stale(it->second)) {
                if (it->second.id) glDeleteTextures(1, &it->second.id);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ------------------------------------------------------------ [SECTION] frame targets

    // The world is drawn into a `sceneW` x `sceneH` frame (multisampled only at full size, as a
    // multisampled frame resolves only into one of its own size) and finished at w x h.
    bool ensureTargets(int w, int h, int sceneW, int sceneH, int wantSamples) {
        if (w == width && h == height && sceneW == sceneWidth && sceneH == sceneHeight && frameFbo)
            return true;
        releaseTargets();
        if (w <= 0 || h <= 0 || sceneW <= 0 || sceneH <= 0) return false;
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        samples = std::min(wantSamples, static_cast<int>(maxSamples));
        if (samples < 2 || sceneW != w || sceneH != h) samples = 0;
        glGenRenderbuffers(1, &frameColor);
        glBindRenderbuffer(GL_RENDERBUFFER, frameColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, sceneW, sceneH);
        glGenRenderbuffers(1, &frameDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, frameDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, sceneW, sceneH);
        glGenFramebuffers(1, &frameFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frameColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, frameDepth);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glGenTextures(1, &resolvedColor);
        glBindTexture(GL_TEXTURE_2D, resolvedColor);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenFramebuffers(1, &resolvedFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolvedFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolvedColor, 0);
        ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            log->write("The renderer's frame buffers are incomplete; nothing is drawn");
            releaseTargets();
            return false;
        }
        width = w;
        height = h;
        sceneWidth = sceneW;
        sceneHeight = sceneH;
        return true;
    }

    // A depth texture `size` texels a side with a framebuffer drawing into it; `sampled` makes it
    // a shadow map (filtered depth comparisons). False, with nothing left behind, when incomplete.
    static bool depthTarget(int size, bool sampled, GLuint& fbo, GLuint& texture) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, size, size);
        const GLint filter = sampled ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        if (sampled) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            glDeleteFramebuffers(1, &fbo);
            glDeleteTextures(1, &texture);
            fbo = texture = 0;
        }
        return ok;
    }

    void releaseStillMap() {
        if (stillFbo) glDeleteFramebuffers(1, &stillFbo);
        if (stillDepth) glDeleteTextures(1, &stillDepth);
        stillFbo = stillDepth = 0;
        stillSignature = 0;
    }

    // A depth target the shadow map's size and format, so one copies into the other as it is.
    bool ensureStillMap() { return stillFbo || depthTarget(shadowSize, false, stillFbo, stillDepth); }

    // Marks the casters that moved within the last kStillFrames frames; forgets casters gone for a
    // while.
    static constexpr int kStillFrames = 10;
    void notePlacements() {
        for (Item& it : items) {
            if (!it.cast) continue;
            auto [at, added] = placements.try_emplace(it.owner);
            Placement& p = at->second;
            if (added || std::memcmp(p.model, it.data, sizeof p.model) != 0) {
                std::memcpy(p.model, it.data, sizeof p.model);
                p.stillFrames = 0;
            } else if (p.stillFrames < kStillFrames) {
                ++p.stillFrames;
            }
            p.seenInFrame = frame;
            it.moving = p.stillFrames < kStillFrames;
        }
        if (frame % 300 == 0)
            std::erase_if(placements, [&](const auto& kv) { return kv.second.seenInFrame < frame - 300; });
    }

    bool ensureShadowMap(int size) {
        if (shadowFbo && shadowSize == size) return true;
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
        if (shadowDepth) glDeleteTextures(1, &shadowDepth);
        releaseStillMap();
        shadowFbo = shadowDepth = 0;
        shadowSize = 0;
        if (size <= 0) return false;
        if (!depthTarget(size, true, shadowFbo, shadowDepth)) {
            log->write("The shadow map cannot be created; drawing without shadows");
            return false;
        }
        shadowSize = size;
        return true;
    }

    // Reorders the opaque batches of litList (runs of one mesh, material and shadow setting) so
    // the one nearest the eye draws first: hidden surfaces then fail the depth test before their
    // fragments are shaded, which is most of a frame's cost on a fill-bound device.
    void nearestBatchesFirst(Vec3 eye) {
        batches.clear();
        for (std::size_t i = 0; i < litList.size();) {
            const Item* first = litList[i];
            if (first->material->color.a < 1) break;
            std::size_t j = i;
            float nearest = 1e30f;
            while (j < litList.size() && litList[j]->mesh == first->mesh &&
                   litList[j]->material == first->material && litList[j]->receive == first->receive) {
                const Aabb& b = litList[j]->world;
                Vec3 d{std::max({b.min.x - eye.x, 0.0f, eye.x - b.max.x}),
                       std::max({b.min.y - eye.y, 0.0f, eye.y - b.max.y}),
                       std::max({b.min.z - eye.z, 0.0f, eye.z - b.max.z})};
                nearest = std::min(nearest, d.lengthSquared());
                ++j;
            }
            batches.push_back({nearest, i, j});
            i = j;
        }
        if (batches.size() < 2) return;
        std::stable_sort(batches.begin(), batches.end(),
                         [](const Batch& a, const Batch& b) { return a.nearest < b.nearest; });
        reordered.clear();
        for (const Batch& b : batches)
            reordered.insert(reordered.end(), litList.begin() + static_cast<std::ptrdiff_t>(b.from),
                             litList.begin() + static_cast<std::ptrdiff_t>(b.to));
        std::copy(reordered.begin(), reordered.end(), litList.begin());
    }

    // Points the instance attributes of `mesh` at `first` in the instance buffer.
    void bindInstances(const GpuMesh& mesh, std::size_t first) {
        glBindVertexArray(mesh.vao);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        const std::size_t base = first * kInstanceStride;
        for (GLuint c = 0; c < 4; ++c)
            glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                                  reinterpret_cast<void*>(base + c * 4 * sizeof(float)));
        for (GLuint c = 0; c < 3; ++c)
            glVertexAttribPointer(7 + c, 3, GL_FLOAT, GL_FALSE, kInstanceStride,
                                  reinterpret_cast<void*>(base + (16 + c * 3) * sizeof(float)));
    }

    // The lists' instance data one after another: shadow casters, lit, mirrored.
    void uploadInstances() {
        scratch.resize((shadowList.size() + litList.size() + mirrorList.size()) * 25);
        float* o = scratch.data();
        for (const auto* list : {&shadowList, &litList, &mirrorList})
            for (const Item* it : *list) {
                std::memcpy(o, it->data, sizeof it->data);
                o += 25;
            }
        GLsizeiptr bytes = static_cast<GLsizeiptr>(scratch.size() * sizeof(float));
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        if (bytes > instanceCapacity) {
            instanceCapacity = std::max<GLsizeiptr>(bytes, instanceCapacity * 2);
            glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);
        } else {
            glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);  // orphan last frame's
        }
        if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, scratch.data());
    }
};

// ---------------------------------------------------------------- [SECTION] the renderer

Renderer::Renderer(std::unique_ptr<Window> window, RendererOptions options)
    : window_(std::move(window)), options_(options) {}

Renderer::~Renderer() {
    if (gpu_ && window_) {
        window_->makeCurrent();
        gpu_.reset();
    }
}

int Renderer::msaaSamples() const {
    return gpu_ ? gpu_->samples : 0;
}

void Renderer::attached(Engine& e) {
    engine_ = &e;
    window_->makeCurrent();
    gpu_ = std::make_unique<Gpu>();
    gpu_->log = &e.log();
    std::string error;
    LitProgram& full = gpu_->lit[kAllLitFeatures];
    full.id = link(shaders::kLitVertex, litFragmentSource(kAllLitFeatures).c_str(), error);
    if (full.id)
        full.locate();
    else
        e.log().write("The lit shader does not build: " + error);
    gpu_->shadow.id = link(shaders::kShadowVertex, shaders::kShadowFragment, error);
    if (gpu_->shadow.id)
        gpu_->shadow.lightViewProjection = glGetUniformLocation(gpu_->shadow.id, "uLightViewProjection");
    else
        e.log().write("The shadow shader does not build: " + error);

    gpu_->mirrorMask.id = link(shaders::kShadowVertex, shaders::kMirrorMaskFragment, error);
    if (gpu_->mirrorMask.id)
        gpu_->mirrorMask.lightViewProjection =
            glGetUniformLocation(gpu_->mirrorMask.id, "uLightViewProjection");
    else
        e.log().write("The mirror shader does not build: " + error);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &gpu_->white);
    glBindTexture(GL_TEXTURE_2D, gpu_->white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenBuffers(1, &gpu_->instanceBuffer);
    if (options_.compressTextures) {
        gpu_->etc2 = contextOffersEtc2();
        gpu_->textureCacheDir = options_.textureCacheDir;
        if (!gpu_->etc2)
            e.log().write("The context offers no ETC2 texture formats; textures are uploaded uncompressed");
    }

    const char* who = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = who ? who : "";
    const bool software = renderer.find("llvmpipe") != std::string::npos ||
                          renderer.find("softpipe") != std::string::npos ||
                          renderer.find("SwiftShader") != std::string::npos;
    if (options_.quality == RenderQuality::Auto)
        options_.quality = software ? RenderQuality::Low : RenderQuality::High;
    const bool high = options_.quality == RenderQuality::High;
    if (options_.msaaSamples < 0) options_.msaaSamples = high ? 4 : 0;
    if (options_.shadowMapSize < 0) options_.shadowMapSize = high ? 2048 : 1024;
    if (!(options_.renderScale > 0)) options_.renderScale = high ? 1.0f : kLowRenderScale;
    // A rasteriser on the processor decodes each of the eight texels a filtered lookup reads;
    // the shader decodes the one colour they make. Filtering then blends encoded values, which
    // leaves fine light-dark detail a shade darker; graphics hardware decodes texels for nothing.
    gpu_->decodeSrgb = !high;
    options_.renderScale = std::min(options_.renderScale, 1.0f);
    int wantAnisotropy = options_.anisotropy;
    if (wantAnisotropy < 0) wantAnisotropy = software ? 1 : 4;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count && wantAnisotropy > 1; ++i) {
        const char* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (ext && std::strcmp(ext, "GL_EXT_texture_filter_anisotropic") == 0) {
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &gpu_->maxAnisotropy);
            gpu_->maxAnisotropy = std::min(gpu_->maxAnisotropy, static_cast<float>(wantAnisotropy));
        }
    }
    syncScreenSize();
    if (auto* services = e.system<SystemServices>()) provideCapture(*services);
}

void Renderer::shutdown(Engine&) {
    if (gpu_) {
        window_->makeCurrent();
        gpu_.reset();
    }
}

void Renderer::lowMemory(Engine&) {
    if (!gpu_) return;
    window_->makeCurrent();
    // What the last frame drew stays: dropping it would only cost the next frame an upload.
    gpu_->sweep(framed_ ? stats_.frame : gpu_->frame + 1);
}

std::size_t Renderer::uploadedMeshes() const {
    return gpu_ ? gpu_->meshes.size() : 0;
}

std::size_t Renderer::uploadedTextures() const {
    return gpu_ ? gpu_->textures.size() : 0;
}

std::size_t Renderer::uploadedTextureBytes() const {
    std::size_t bytes = 0;
    if (gpu_)
        for (const auto& [k, t] : gpu_->textures)
            bytes += t.bytes;
    return bytes;
}

bool Renderer::compressesTextures() const {
    return gpu_ && gpu_->etc2;
}

void Renderer::syncScreenSize() {
    if (!engine_) return;
    Vec2 size = window_->drawableSize();
    if (size.x > 0 && size.y > 0) screenOf(*engine_).pixels = size;
}

void Renderer::finish() {
    window_->makeCurrent();
    glFinish();
}

void Renderer::provideCapture(SystemServices& services) {
    services.setCapture([this](const std::string& path) { return capture(path); });
}

// ---------------------------------------------------------------- [SECTION] the frame

namespace {

struct LightSetup {
    Vec3 toLight{0.3f, 0.85f, 0.4f};
    Vec3 color{1, 1, 1};
    Vec3 sky{0.2f, 0.2f, 0.2f};
    Vec3 ground{0.1f, 0.1f, 0.1f};
    bool shadows = false;
    Vec3 direction{-0.3f, -0.85f, -0.4f};  // the way the light travels
};

// An orthographic view of the light covering what the camera sees out to `distance`, cut down
// to the box around everything that casts a shadow (`casters`), so the map's texels are spent
// where shadows can fall. With `fitToView` false the view is the casters' box alone, whatever the
// camera does, so a map of the casters that stay put holds while the camera moves.
Mat4 lightViewProjection(const Camera& cam, bool fitToView, Vec3 dir, float distance, int mapSize,
                         const Aabb& casters) {
    Vec3 up = std::abs(dir.y) > 0.99f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Mat4 view = Mat4::lookAt({0, 0, 0}, dir, up);
    auto grow = [](Aabb& b, Vec3 p) {
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    };
    Aabb cast{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (float x : {casters.min.x, casters.max.x})
        for (float y : {casters.min.y, casters.max.y})
            for (float z : {casters.min.z, casters.max.z})
                grow(cast, view.transformPoint({x, y, z}));
    // Unfitted, what receives the shadows lies at most this far past the casters from the light.
    constexpr float kReceiverDepth = 3.0f;
    Aabb slice{cast.min - Vec3{0, 0, kReceiverDepth}, cast.max};
    if (fitToView) {
        const float nearZ = cam.nearClipPlane;
        const float farZ = std::max(nearZ * 2, std::min(cam.farClipPlane, distance));
        Mat4 proj = Mat4::perspective(cam.fieldOfView, cam.aspect(), nearZ, farZ);
        Mat4 inv = (proj * cam.view()).inverse();
        slice = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        for (float x : {-1.0f, 1.0f})
            for (float y : {-1.0f, 1.0f})
                for (float z : {-1.0f, 1.0f})
                    grow(slice, view.transformPoint(inv.transformPoint({x, y, z})));
    }
    float lx = std::max(slice.min.x, cast.min.x), hx = std::min(slice.max.x, cast.max.x);
    float ly = std::max(slice.min.y, cast.min.y), hy = std::min(slice.max.y, cast.max.y);
    if (hx <= lx || hy <= ly) return Mat4::orthographic(-1, 1, -1, 1, -1, 1);  // nothing to shadow in view
    // Whole-metre extents and whole-texel steps keep shadow edges from crawling as the camera moves.
    float ex = std::ceil(hx - lx), ey = std::ceil(hy - ly);
    float tx = ex / static_cast<float>(mapSize), ty = ey / static_cast<float>(mapSize);
    float cx = std::floor((lx + hx) * 0.5f / tx) * tx, cy = std::floor((ly + hy) * 0.5f / ty) * ty;
    // View space looks down -z: nearer the light is larger z. Casters nearest the light bound the
    // near plane; the far plane lies past whatever in view could receive.
    float nearest = cast.max.z + 0.5f, farthest = std::min(slice.min.z, cast.min.z) - 0.5f;
    Mat4 ortho = Mat4::orthographic(cx - ex * 0.5f, cx + ex * 0.5f, cy - ey * 0.5f, cy + ey * 0.5f, -nearest,
                                    -farthest);
    return ortho * view;
}

}  // namespace

void Renderer::renderPhase(Engine& e) {
    if (!drawing_) return;
    Gpu& g = *gpu_;
    window_->makeCurrent();
    syncScreenSize();
    Vec2 size = window_->drawableSize();
    const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
    const RenderStats previous = stats_;
    stats_ = RenderStats{};
    stats_.frame = e.time().frameCount;
    g.frame = stats_.frame;
    const int sceneW =
        std::max(1, static_cast<int>(std::lround(static_cast<float>(w) * options_.renderScale)));
    const int sceneH =
        std::max(1, static_cast<int>(std::lround(static_cast<float>(h) * options_.renderScale)));
    if (!g.lit[kAllLitFeatures].id || !g.ensureTargets(w, h, sceneW, sceneH, options_.msaaSamples)) return;
    if (e.time().frameCount % 300 == 0) g.sweep();

    const auto prepareStart = std::chrono::steady_clock::now();
    Camera* cam = Camera::main(e);
    LightSetup light;
    for (Light* l : e.findObjectsOfType<Light>()) {
        if (!l->isActiveAndEnabled()) continue;
        light.direction = l->gameObject().rotation().rotate({0, 0, -1}).normalized();
        light.toLight = -light.direction;
        light.color = linear(l->color, l->intensity);
        light.sky = linear(l->color, l->ambient);
        light.ground = light.sky * 0.45f;
        light.shadows = l->castShadows && options_.shadowMapSize > 0;
        break;
    }

    // Gather what is drawn, sorted so equal meshes and materials sit side by side.
    g.items.clear();
    if (cam) {
        const Vec3 eye = cam->gameObject().position();
        for (MeshRenderer* r : e.findObjectsOfType<MeshRenderer>()) {
            if (!r->isActiveAndEnabled() || !r->mesh || !r->material) continue;
            const GpuMesh* gm = g.mesh(r->mesh);
            if (!gm->drawable) continue;
            Mat4 model = r->gameObject().localToWorld();
            const GpuMesh* coarse = r->lowDetailMesh ? g.mesh(r->lowDetailMesh) : nullptr;
            if (coarse && !coarse->drawable) coarse = nullptr;
            const GpuMesh* shown = gm;
            if (coarse && r->lowDetailDistance > 0) {
                Vec3 d = Vec3{model.m[3][0], model.m[3][1], model.m[3][2]} - eye;
                if (d.lengthSquared() > r->lowDetailDistance * r->lowDetailDistance) shown = coarse;
            }
            Gpu::Item item{
                shown, coarse ? coarse : gm, r->material.get(), r->castShadows, r->receiveShadows, {}, {}, r};
            std::memcpy(item.data, model.data(), 16 * sizeof(float));
            normalMatrix(model, item.data + 16);
            item.world = transformBounds(gm->bounds, model);  // the fine mesh bounds the coarse one
            g.items.push_back(item);
        }
    }
    auto order = [](const Gpu::Item* a, const Gpu::Item* b) {
        if (a->mesh != b->mesh) return a->mesh < b->mesh;
        if (a->material != b->material) return a->material < b->material;
        return a->receive < b->receive;
    };
    Mat4 viewProj = cam ? cam->viewProjection() : Mat4::identity();
    Mat4 lightVP = Mat4::identity();
    g.notePlacements();
    // At low quality the light's view is fitted to the casters, not to the camera, so the map of
    // those that stay put is kept while the camera follows a throw (a moving caster changes the
    // view only by leaving the others' box).
    const bool fitToView = options_.quality == RenderQuality::High;
    Aabb casters{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const Gpu::Item& it : g.items)
        if (it.cast) {
            casters.min = {std::min(casters.min.x, it.world.min.x), std::min(casters.min.y, it.world.min.y),
                           std::min(casters.min.z, it.world.min.z)};
            casters.max = {std::max(casters.max.x, it.world.max.x), std::max(casters.max.y, it.world.max.y),
                           std::max(casters.max.z, it.world.max.z)};
        }
    bool shadows = cam && light.shadows && casters.min.x <= casters.max.x && g.shadow.id &&
                   g.ensureShadowMap(options_.shadowMapSize);
    if (shadows)
        lightVP = lightViewProjection(*cam, fitToView, light.direction, options_.shadowDistance, g.shadowSize,
                                      casters);

    g.litList.clear();
    g.shadowList.clear();
    Frustum camFrustum(viewProj), lightFrustum(lightVP);
    for (const Gpu::Item& it : g.items) {
        if (camFrustum.touches(it.world))
            g.litList.push_back(&it);
        else
            ++stats_.culled;
        if (shadows && it.cast && lightFrustum.touches(it.world)) g.shadowList.push_back(&it);
    }
    std::sort(g.litList.begin(), g.litList.end(), [&](const Gpu::Item* a, const Gpu::Item* b) {
        bool ta = a->material->color.a < 1, tb = b->material->color.a < 1;
        if (ta != tb) return tb;  // see-through surfaces last
        return order(a, b);
    });
    if (cam) g.nearestBatchesFirst(cam->gameObject().position());
    // Casters that stay put first, then those that move, each by mesh.
    std::sort(g.shadowList.begin(), g.shadowList.end(), [](const Gpu::Item* a, const Gpu::Item* b) {
        if (a->moving != b->moving) return b->moving;
        return a->shadowMesh < b->shadowMesh;
    });

    // A mirror in view: what stands on it (within a couple of metres) is drawn again, turned over.
    float mirrorY = 0, mirrorStrength = 0;
    Aabb mirrorArea{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const Gpu::Item* it : g.litList)
        if (it->material->reflectivity > 0 && it->material->color.a >= 1) {
            if (mirrorStrength == 0) {
                mirrorY = it->world.max.y;
                mirrorStrength = std::min(it->material->reflectivity, 1.0f);
            }
            mirrorArea.min = {std::min(mirrorArea.min.x, it->world.min.x), 0,
                              std::min(mirrorArea.min.z, it->world.min.z)};
            mirrorArea.max = {std::max(mirrorArea.max.x, it->world.max.x), 0,
                              std::max(mirrorArea.max.z, it->world.max.z)};
        }
    g.mirrored.clear();
    g.mirrorList.clear();
    if (mirrorStrength > 0 && g.mirrorMask.id && options_.reflections) {
        const Mat4 flip = Mat4::translation({0, mirrorY, 0}) * Mat4::scaling({1, -1, 1}) *
                          Mat4::translation({0, -mirrorY, 0});
        Frustum mirrorFrustum(viewProj * flip);
        g.mirrored.reserve(g.items.size());
        for (const Gpu::Item& it : g.items) {
            if (!it.cast || it.material->reflectivity > 0 || it.material->color.a < 1) continue;
            if (it.world.min.y < mirrorY - 0.02f || it.world.min.y > mirrorY + kMirrorReach) continue;
            // Only what stands over the mirror can show in it.
            if (it.world.max.x < mirrorArea.min.x || it.world.min.x > mirrorArea.max.x ||
                it.world.max.z < mirrorArea.min.z || it.world.min.z > mirrorArea.max.z)
                continue;
            if (!mirrorFrustum.touches(it.world)) continue;
            Gpu::Item m = it;
            // A reflection is faint and fades: at low quality it shows the coarse mesh.
            if (options_.quality != RenderQuality::High) m.mesh = it.shadowMesh;
            Mat4 model;
            std::memcpy(&model.m[0][0], it.data, 16 * sizeof(float));
            model = flip * model;
            std::memcpy(m.data, model.data(), 16 * sizeof(float));
            normalMatrix(model, m.data + 16);
            g.mirrored.push_back(m);
        }
        for (const Gpu::Item& m : g.mirrored)
            g.mirrorList.push_back(&m);
        std::sort(g.mirrorList.begin(), g.mirrorList.end(), order);
    }
    // What the picture is made of; the same as last frame's means the same picture.
    Signature sig;
    sig.add(w), sig.add(h), sig.add(shadows), sig.add(mirrorStrength), sig.add(mirrorY);
    for (const auto& column : viewProj.m)
        for (float f : column)
            sig.add(f);
    if (cam) sig.add(cam->background), sig.add(cam->gameObject().position());
    sig.add(light.toLight), sig.add(light.color), sig.add(light.sky), sig.add(light.ground);
    for (const Gpu::Item& it : g.items) {
        sig.add(it.mesh), sig.add(it.shadowMesh), sig.add(it.material), sig.add(it.cast), sig.add(it.receive);
        for (float f : it.data)
            sig.add(f);
        const Material& m = *it.material;
        sig.add(m.color), sig.add(m.texture.get()), sig.add(m.shininess), sig.add(m.specular);
        sig.add(m.textureScale.x), sig.add(m.textureScale.y), sig.add(m.emissive), sig.add(m.reflectivity);
    }
    bool overlaysKnown = true;
    for (auto& overlay : overlays_) {
        if (overlay.prepare)
            sig.add(overlay.prepare(e));
        else
            overlaysKnown = false;
    }
    const double now = e.time().unscaledTime;
    if (!options_.redrawUnchanged && !forceRedraw_ && !keepFinished_ && framed_ && overlaysKnown &&
        sig.h == lastSignature_ && now - lastDrawnAt_ < kRefreshSeconds) {
        stats_ = previous;  // what is on screen is still that frame
        ++unchangedFrames_;
        return;
    }
    const bool redrawAll = forceRedraw_;
    forceRedraw_ = false;
    lastSignature_ = sig.h;
    lastDrawnAt_ = now;
    stats_.prepareMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - prepareStart).count();
    g.uploadInstances();
    // With timePasses, each pass waits for the GPU and its wall time is added to `slot`.
    if (options_.timePasses) glFinish();
    auto lapStart = std::chrono::steady_clock::now();
    auto lap = [&](double& slot) {
        if (!options_.timePasses) return;
        glFinish();
        const auto t = std::chrono::steady_clock::now();
        slot += std::chrono::duration<double, std::milli>(t - lapStart).count();
        lapStart = t;
    };

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);

    // Shadow pass: depth from the light, both faces (thin scenery casts too). The map is kept
    // while the light's view and every caster in it stay where they were (the UI or a material
    // changed, say). While some casters move (a throw), those that stay put are drawn once into
    // the still map, which each frame copies into the shadow map before adding the moving ones.
    const std::size_t casterCount = g.shadowList.size();
    const std::size_t firstMoving =
        static_cast<std::size_t>(std::find_if(g.shadowList.begin(), g.shadowList.end(),
                                              [](const Gpu::Item* it) { return it->moving; }) -
                                 g.shadowList.begin());
    // A caster's mark on the map depends on its mesh and place alone, so the map's signature adds
    // theirs up in any order: a caster turning still or moving does not change it.
    Signature stillSig, shadowSig;
    if (shadows) {
        std::uint64_t stillSum = 0, allSum = 0;
        for (std::size_t i = 0; i < casterCount; ++i) {
            const Gpu::Item* it = g.shadowList[i];
            Signature one;
            one.add(it->shadowMesh), one.add(it->shadowMesh->vbo);
            for (int k = 0; k < 16; ++k)
                one.add(it->data[k]);
            allSum += one.h;
            if (i < firstMoving) stillSum += one.h;
        }
        for (Signature* sig : {&stillSig, &shadowSig}) {
            sig->add(g.shadowDepth), sig->add(g.shadowSize);
            for (const auto& column : lightVP.m)
                for (float f : column)
                    sig->add(f);
        }
        stillSig.add(stillSum), stillSig.add(firstMoving);
        shadowSig.add(allSum), shadowSig.add(casterCount);
    }
    if (shadows && (redrawAll || options_.redrawUnchanged || shadowSig.h != g.shadowSignature)) {
        g.shadowSignature = shadowSig.h;
        glUseProgram(g.shadow.id);
        glUniformMatrix4fv(g.shadow.lightViewProjection, 1, GL_FALSE, lightVP.data());
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(2.5f, 4.0f);
        auto drawCasters = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to;) {
                std::size_t j = i;
                while (j < to && g.shadowList[j]->shadowMesh == g.shadowList[i]->shadowMesh)
                    ++j;
                const GpuMesh& m = *g.shadowList[i]->shadowMesh;
                g.bindInstances(m, i);
                glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr,
                                        static_cast<GLsizei>(j - i));
                ++stats_.shadowDrawCalls;
                stats_.shadowTriangles +=
                    static_cast<std::int64_t>(m.indexCount / 3) * static_cast<std::int64_t>(j - i);
                i = j;
            }
        };
        glViewport(0, 0, g.shadowSize, g.shadowSize);
        if (firstMoving > 0 && firstMoving < casterCount && g.ensureStillMap()) {
            if (redrawAll || stillSig.h != g.stillSignature) {
                g.stillSignature = stillSig.h;
                glBindFramebuffer(GL_FRAMEBUFFER, g.stillFbo);
                glClear(GL_DEPTH_BUFFER_BIT);
                drawCasters(0, firstMoving);
            }
            glBindFramebuffer(GL_READ_FRAMEBUFFER, g.stillFbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.shadowFbo);
            glBlitFramebuffer(0, 0, g.shadowSize, g.shadowSize, 0, 0, g.shadowSize, g.shadowSize,
                              GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
            drawCasters(firstMoving, casterCount);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
            glClear(GL_DEPTH_BUFFER_BIT);
            drawCasters(0, casterCount);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        stats_.triangles += stats_.shadowTriangles;
    }
    lap(stats_.passMs.shadow);

    // Lit pass into the multisampled frame.
    glBindFramebuffer(GL_FRAMEBUFFER, g.frameFbo);
    glViewport(0, 0, sceneW, sceneH);
    Color bg = cam ? cam->background : Color{0.05f, 0.06f, 0.09f, 1};
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (cam && !g.litList.empty()) {
        const Vec3 camPos = cam->gameObject().position();
        const Vec3 strip = light.color * 0.9f;
        float texelWorld = 0;
        if (shadows) {
            // Light-space units per world metre along x and y; the larger texel sets the offset.
            auto axis = [&](int row) {
                return std::sqrt(lightVP.m[0][row] * lightVP.m[0][row] +
                                 lightVP.m[1][row] * lightVP.m[1][row] +
                                 lightVP.m[2][row] * lightVP.m[2][row]);
            };
            float span = 2.0f / std::min(axis(0), axis(1));
            texelWorld = span / static_cast<float>(g.shadowSize);
        }
        const float shadowTexel = shadows ? 1.0f / static_cast<float>(g.shadowSize) : 0.0f;
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadows ? g.shadowDepth : 0);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);

        // What differs between the direct pass and the mirrored one; each variant gets these
        // uniforms the first time a pass uses it.
        struct Pass {
            int id;
            Vec3 toLight, eye;
            float alphaScale, mirrorFade;
            unsigned features;  // added to every material's (kShadowed, kMirrored)
        };
        const LitProgram* current = nullptr;
        const Material* bound = nullptr;
        auto use = [&](const Pass& pass, unsigned features) -> const LitProgram& {
            LitProgram& p = g.litVariant(features);
            if (&p != current) {
                glUseProgram(p.id);
                current = &p;
                bound = nullptr;
            }
            if (p.pass == pass.id) return p;
            p.pass = pass.id;
            glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, viewProj.data());
            glUniformMatrix4fv(p.lightViewProjection, 1, GL_FALSE, lightVP.data());
            glUniform3f(p.cameraPosition, pass.eye.x, pass.eye.y, pass.eye.z);
            glUniform3f(p.toLight, pass.toLight.x, pass.toLight.y, pass.toLight.z);
            glUniform3f(p.lightColor, light.color.x, light.color.y, light.color.z);
            glUniform3f(p.skyAmbient, light.sky.x, light.sky.y, light.sky.z);
            glUniform3f(p.groundAmbient, light.ground.x, light.ground.y, light.ground.z);
            glUniform1f(p.ceilingHeight, camPos.y + 2.5f);
            glUniform3f(p.stripColor, strip.x, strip.y, strip.z);
            glUniform1f(p.normalOffset, texelWorld * 2.5f);
            glUniform2f(p.shadowTexel, shadowTexel, shadowTexel);
            glUniform1i(p.shadowMap, 1);
            glUniform1i(p.texture, 0);
            glUniform1f(p.shadowStrength, 1.0f);
            glUniform1f(p.alphaScale, pass.alphaScale);
            glUniform1f(p.mirrorY, mirrorY);
            glUniform1f(p.mirrorFade, pass.mirrorFade);
            return p;
        };
        // Every drawing numbers its passes afresh, so no variant keeps a stale pass's uniforms.
        g.passes = (g.passes + 2) % 1000000;
        const int passBase = g.passes;
        const unsigned shadowed = !shadows                                  ? 0u
                                  : options_.quality == RenderQuality::High ? kShadowed | kSoftShadows
                                                                            : unsigned{kShadowed};
        const Pass direct{passBase, light.toLight, camPos, 1.0f, 0.0f, shadowed};

        const std::size_t shadowCount = g.shadowList.size();
        const std::size_t mirrorBase = shadowCount + g.litList.size();
        // Draws the batches of `list` in [from, to) whose see-through-ness is `clear`, with
        // instance data from `base` in the instance buffer; returns where it stopped.
        auto drawBatches = [&](const std::vector<const Gpu::Item*>& list, std::size_t base, std::size_t from,
                               bool clear, const Pass& pass, int& calls) {
            std::size_t i = from;
            while (i < list.size()) {
                const Gpu::Item* first = list[i];
                const Material& mat = *first->material;
                if ((mat.color.a < 1) != clear) break;
                std::size_t j = i + 1;
                while (j < list.size() && list[j]->mesh == first->mesh &&
                       list[j]->material == first->material && list[j]->receive == first->receive)
                    ++j;
                unsigned features = materialFeatures(mat, g.decodeSrgb) | (pass.features & kMirrored);
                if (first->receive) features |= pass.features & (kShadowed | kSoftShadows);
                const LitProgram& p = use(pass, features);
                if (&mat != bound) {
                    Vec3 c = linear(mat.color);
                    glUniform4f(p.color, c.x, c.y, c.z, mat.color.a);
                    glUniform2f(p.textureScale, mat.textureScale.x, mat.textureScale.y);
                    glUniform1f(p.shininess, std::max(mat.shininess, 1.0f));
                    glUniform1f(p.specular, mat.specular);
                    glUniform1f(p.emissive, std::clamp(mat.emissive, 0.0f, 1.0f));
                    glBindTexture(GL_TEXTURE_2D, g.texture(mat.texture));
                    bound = &mat;
                }
                const GpuMesh& m = *first->mesh;
                g.bindInstances(m, base + i);
                glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr,
                                        static_cast<GLsizei>(j - i));
                ++calls;
                stats_.instances += static_cast<int>(j - i);
                stats_.triangles +=
                    static_cast<std::int64_t>(m.indexCount / 3) * static_cast<std::int64_t>(j - i);
                i = j;
            }
            return i;
        };

        // Opaque surfaces first (the mirror among them), front-facing only.
        std::size_t opaqueEnd = drawBatches(g.litList, shadowCount, 0, false, direct, stats_.worldDrawCalls);
        lap(stats_.passMs.world);
        const std::int64_t trianglesBeforeMirror = stats_.triangles;

        if (!g.mirrorList.empty()) {
            // 1. Mark the stencil where the mirror shows, then push the depth there to the far
            // plane so what it mirrors can be drawn "behind" it.
            auto mirrorPass = [&](const ShadowProgram& prog) {
                glUseProgram(prog.id);
                current = nullptr;
                glUniformMatrix4fv(prog.lightViewProjection, 1, GL_FALSE, viewProj.data());
                for (std::size_t i = 0; i < opaqueEnd;) {
                    const Gpu::Item* it = g.litList[i];
                    std::size_t j = i + 1;
                    while (j < opaqueEnd && g.litList[j]->mesh == it->mesh &&
                           g.litList[j]->material == it->material)
                        ++j;
                    if (it->material->reflectivity > 0) {
                        g.bindInstances(*it->mesh, shadowCount + i);
                        glDrawElementsInstanced(GL_TRIANGLES, it->mesh->indexCount, GL_UNSIGNED_INT, nullptr,
                                                static_cast<GLsizei>(j - i));
                        ++stats_.reflectionDrawCalls;
                    }
                    i = j;
                }
            };
            glEnable(GL_STENCIL_TEST);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glDepthMask(GL_FALSE);
            glStencilFunc(GL_ALWAYS, 1, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            mirrorPass(g.shadow);
            glDepthMask(GL_TRUE);
            glDepthFunc(GL_ALWAYS);
            glStencilFunc(GL_EQUAL, 1, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            mirrorPass(g.mirrorMask);
            glDepthFunc(GL_LEQUAL);
            // 2. The mirrored objects, lit by the mirrored light, blended over the mirror.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const Pass mirrored{passBase + 1,
                                {light.toLight.x, -light.toLight.y, light.toLight.z},
                                {camPos.x, 2 * mirrorY - camPos.y, camPos.z},
                                mirrorStrength,
                                kMirrorFade,
                                unsigned{kMirrored}};
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glFrontFace(GL_CW);  // a mirror turns the winding over
            drawBatches(g.mirrorList, mirrorBase, 0, false, mirrored, stats_.reflectionDrawCalls);
            glFrontFace(GL_CCW);
            glDisable(GL_BLEND);
            // 3. Put the mirror's own depth back for what is drawn after.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glDepthFunc(GL_ALWAYS);
            mirrorPass(g.shadow);
            glDepthFunc(GL_LEQUAL);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDisable(GL_STENCIL_TEST);
        }
        stats_.reflectionTriangles = stats_.triangles - trianglesBeforeMirror;
        lap(stats_.passMs.reflection);

        // See-through surfaces last, over everything, not writing depth.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        drawBatches(g.litList, shadowCount, opaqueEnd, true, direct, stats_.worldDrawCalls);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(0);
        lap(stats_.passMs.seeThrough);
    }

    // Overlays draw over the world with no depth test, always at the screen's full resolution:
    // into the frame when the world fills it, else over the world filtered up to the finished
    // frame. Then the samples resolve into the finished frame.
    glDisable(GL_DEPTH_TEST);
    // A scaled world that is shown goes straight to the window with the UI over it, one copy of
    // the whole screen fewer; the finished frame is drawn again into its own target only when it
    // is read (readPixels).
    const bool scaled = sceneW != w || sceneH != h;
    const bool straight = scaled && options_.present && !keepFinished_;
    if (scaled) {
        const GLuint finished = straight ? 0 : g.resolvedFbo;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.frameFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, finished);
        glBlitFramebuffer(0, 0, sceneW, sceneH, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, finished);
        glViewport(0, 0, w, h);
    }
    lap(stats_.passMs.upscale);
    for (auto& overlay : overlays_)
        stats_.overlayDrawCalls += overlay.draw(e);
    lap(stats_.passMs.overlays);
    if (!scaled) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.frameFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.resolvedFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (options_.present) {
        if (!straight) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, g.resolvedFbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        window_->swap();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lap(stats_.passMs.present);
    framed_ = true;
    framedStraight_ = straight;
    stats_.drawCalls =
        stats_.shadowDrawCalls + stats_.worldDrawCalls + stats_.reflectionDrawCalls + stats_.overlayDrawCalls;
}

// ---------------------------------------------------------------- [SECTION] capture

std::vector<std::uint8_t> Renderer::readPixels(int& width, int& height) {
    width = height = 0;
    if (!framed_ || !gpu_ || !gpu_->resolvedFbo) return {};
    window_->makeCurrent();
    if (framedStraight_) {
        // The last frame went to the window alone: the same picture again, kept this time.
        if (!engine_ || !drawing_) return {};
        const RenderStats stats = stats_;
        keepFinished_ = true;
        renderPhase(*engine_);
        keepFinished_ = false;
        stats_ = stats;
        if (framedStraight_ || !gpu_->resolvedFbo) return {};
    }
    width = gpu_->width;
    height = gpu_->height;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gpu_->resolvedFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL's rows run bottom-up; pictures run top-down. The frame is opaque.
    std::vector<std::uint8_t> out(rows.size());
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * stride],
                    &rows[static_cast<std::size_t>(height - 1 - y) * stride], stride);
    for (std::size_t i = 3; i < out.size(); i += 4)
        out[i] = 255;
    return out;
}

bool Renderer::capture(const std::string& path) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels = readPixels(w, h);
    Log* log = engine_ ? &engine_->log() : nullptr;
    if (pixels.empty()) {
        if (log) log->write("Cannot capture " + path + ": nothing has been drawn yet");
        return false;
    }
    std::string error;
    if (!writePng(path, w, h, pixels, error)) {
        if (log) log->write("Cannot capture " + path + ": " + error);
        return false;
    }
    return true;
}

}  // namespace rv
