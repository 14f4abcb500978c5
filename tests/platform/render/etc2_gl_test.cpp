// The GL driver reads the encoder's blocks: what it samples is what the test decoder shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/render/camera.h"
#include "platform/render/etc2.h"
#include "platform/render/gl.h"
#include "platform/render/mesh.h"
#include "platform/render/procedural.h"
#include "platform/render/renderer.h"
#include "platform/render/texture_upload.h"
#include "support/etc2_decode.h"
#include "support/gl_device.h"

namespace rv {
namespace {

// Vertices 0, 1 and 2 land on (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole
// viewport and needs no vertex buffer.
constexpr const char* kVertex = R"(#version 300 es
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
})";
// texelFetch takes whole texel coordinates and does no filtering, so texel (x, y) lands on pixel
// (x, y). Texture row 0 becomes the first row glReadPixels returns, and no flip is needed.
constexpr const char* kFragment = R"(#version 300 es
precision highp float;
uniform highp sampler2D uTexture;
out vec4 oColor;
void main() { oColor = texelFetch(uTexture, ivec2(gl_FragCoord.xy), 0); })";

// A compile error is not reported here; it makes the link fail, which the test asserts. The caller
// deletes the shader.
GLuint shader(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

// A picture whose blocks take every mode: flat patches, edges of two colours, gradients, noise,
// saturated colours, and alpha that is flat, ramped and cut.
std::vector<std::uint8_t> testPicture(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h) * 4);
    unsigned seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>(y * w + x) * 4];
            // A fixed seed and wrapping unsigned arithmetic give the same picture on every run.
            // The top 5 bits, 0 to 31, become noise from -16 to 15.
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 27) - 16;
            // Numbers patches of 8x8 pixels, each holding four blocks. Rows advance by 4 while the
            // picture is 8 patches wide, so numbers repeat: x = 32, y = 0 and x = 0, y = 8 are
            // both region 4.
            const int region = (x / 8) + 4 * (y / 8);
            int r = 0, g = 0, b = 0, a = 255;
            switch (region % 6) {
                case 0:
                    r = 180, g = 90, b = 30;
                    break;
                case 1:
                    (x + y) % 8 < 4 ? (r = 250, g = 20, b = 10) : (r = 10, g = 40, b = 240);
                    break;
                case 2:
                    // Leaves the byte range on purpose: red reaches 256 at x = 32 and green -1 at
                    // y = 32, so the clamp below makes flat stretches.
                    r = 8 * x, g = 255 - 8 * y, b = 4 * (x + y);
                    break;
                case 3:
                    // The same offset on all three channels changes brightness only, for instance
                    // red from 89 to 151.
                    r = 121 + 2 * noise, g = 110 + 2 * noise, b = 99 + 2 * noise;  // shades of one colour
                    break;
                case 4:
                    r = x % 2 ? 255 : 0, g = 255, b = y % 3 ? 0 : 255;
                    break;
                default: {  // two halves far apart in colour, each with three shades
                    const int shade = 12 * (y % 3 - 1);
                    x % 4 < 2 ? (r = 220 + shade, g = 60 + shade, b = 40 + shade)
                              : (r = 30 + shade, g = 90 + shade, b = 210 + shade);
                    break;
                }
            }
            if (region % 3 == 1) a = 16 * (x % 8) + 8 * (y % 8);
            // Must come after the ramp: region 7 meets both conditions, and there the hard cut
            // replaces the ramp.
            if (region % 5 == 2) a = x % 8 < 3 ? 0 : 255;
            // Clamping has to precede the cast, which would turn 256 into 0. Alpha needs none, as
            // its ramp ends at 112 + 56 = 168.
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255)),
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255)),
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255)), p[3] = static_cast<std::uint8_t>(a);
        }
    return px;
}

TEST(Etc2Gl, TheDriverDecodesEveryModeAsTheTestDecoderDoes) {
    RV_OPEN_TEST_WINDOW(window, 64, 64);
    window->makeCurrent();
    ASSERT_TRUE(contextOffersEtc2()) << "ETC2 is core in GL ES 3.0";
    // Both sides are multiples of 4, so no block is padded and every decoded pixel can be
    // compared.
    const int w = 64, h = 48;
    const std::vector<std::uint8_t> picture = testPicture(w, h);

    GLuint program = glCreateProgram();
    GLuint vs = shader(GL_VERTEX_SHADER, kVertex), fs = shader(GL_FRAGMENT_SHADER, kFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    GLuint vao = 0, colour = 0, fbo = 0, tex = 0;
    glGenVertexArrays(1, &vao);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    // An RGBA8 target of the picture's own size keeps all 8 bits of each channel, alpha included,
    // whatever format the window has.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    std::set<test::etc2_decode::Mode> modes;
    for (etc2::Format f : {etc2::Format::Rgb8, etc2::Format::Rgba8}) {
        const std::vector<std::uint8_t> blocks = etc2::encode(picture.data(), w, h, f);
        // An RGBA8 block is 16 bytes, alpha in the first 8 and colour in the last 8, so the colour
        // halves start at 8, 24, 40 and so on.
        for (std::size_t i = f == etc2::Format::Rgb8 ? 0 : 8; i < blocks.size(); i += etc2::blockBytes(f))
            modes.insert(test::etc2_decode::mode(&blocks[i]));
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glCompressedTexImage2D(
            GL_TEXTURE_2D, 0,
            f == etc2::Format::Rgb8 ? GL_COMPRESSED_RGB8_ETC2 : GL_COMPRESSED_RGBA8_ETC2_EAC, w, h, 0,
            static_cast<GLsizei>(blocks.size()), blocks.data());
        // The default minifying filter expects mip levels; with level 0 alone the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glViewport(0, 0, w, h);
        // Blending would mix the texture's alpha into the colours read back.
        glDisable(GL_BLEND);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<std::uint8_t> shown(static_cast<std::size_t>(w * h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
        const std::vector<std::uint8_t> decoded = test::decodeEtc2(blocks, w, h, f);
        // Counts bytes, not pixels, and tolerates none: ETC2 decoding is defined to the bit. For
        // RGB8 this also requires alpha 255 from both sides.
        int differing = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            differing += shown[i] != decoded[i];
        EXPECT_EQ(differing, 0) << (f == etc2::Format::Rgb8 ? "RGB8" : "RGBA8");
        glDeleteTextures(1, &tex);
    }
    std::string seen;
    for (auto m : modes)
        seen += std::to_string(static_cast<int>(m)) + " ";
    EXPECT_EQ(modes.size(), 5u) << "individual, differential, T, H and planar blocks all checked; seen "
                                << seen;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

// The renderer uploads a texture with all its mip levels, as ETC2 (RGB8 when opaque, RGBA8 with
// EAC alpha when not) or, told not to compress, as RGBA8; the box it covers looks the same.
TEST(Etc2Gl, TheRendererUploadsTexturesAsEtc2WithTheirWholeMipChain) {
    struct Case {
        bool compress;
        bool alpha;
        std::size_t bytes;  // 256x128 down to 1x1
    };
    // Blocks of 8 bytes per level: 256x128 is 64 x 32 blocks, or 16384 bytes, and each level down
    // to 8x4 takes a quarter. The levels 4x2, 2x1 and 1x1 still fill one whole block each.
    const std::size_t rgb8 = 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8 + 8;
    // Uncompressed, the nine levels hold 43691 pixels of 4 bytes, 174764 in all. With alpha a
    // block takes 16 bytes, hence twice the RGB8 sum.
    const Case cases[] = {{false, false, 174764}, {true, false, rgb8}, {true, true, 2 * rgb8}};
    std::vector<test::Picture::Pixel> centres;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "compress " << c.compress << ", alpha " << c.alpha);
        RV_OPEN_TEST_WINDOW(window, 160, 120);
        // A new engine and renderer for each case, so the upload counters start afresh.
        Engine e;
        RendererOptions options;
        options.compressTextures = c.compress;
        auto& r = e.addSystem<Renderer>(std::move(window), options);
        GameObject* cam = e.createObject("Main Camera");
        cam->setPosition({0, 0, 3});
        cam->addComponent<Camera>();
        e.createObject("Light")->addComponent<Light>();
        auto tex = std::make_shared<Texture>();
        tex->name = "Bands";
        tex->width = 256, tex->height = 128;
        tex->rgba.resize(256 * 128 * 4);
        for (std::size_t i = 0; i < tex->rgba.size(); i += 4) {
            const std::size_t x = i / 4 % 256;
            // Red climbs from 60 to 187 across the width while green and blue stay constant.
            tex->rgba[i] = static_cast<std::uint8_t>(60 + x / 2), tex->rgba[i + 1] = 140,
            tex->rgba[i + 2] = 90;
            tex->rgba[i + 3] = c.alpha ? 200 : 255;
        }
        auto mat = std::make_shared<Material>();
        mat->texture = tex;
        mat->specular = 0;
        GameObject* box = e.createObject("Box");
        auto* mr = box->addComponent<MeshRenderer>();
        mr->mesh = std::make_shared<const Mesh>(procedural::box({1, 1, 1}));
        mr->material = mat;
        e.step(1.0 / 60);
        EXPECT_EQ(r.compressesTextures(), c.compress);
        EXPECT_EQ(r.uploadedTextures(), 1u);
        EXPECT_EQ(r.uploadedTextureBytes(), c.bytes);
        EXPECT_EQ(e.log().countContaining("uncompressed"), 0u);
        // The middle of the 160x120 window, where the camera at z = 3 sees the box at the origin.
        centres.push_back(test::grab(r).at(80, 60));
    }
    // The first case is uncompressed and serves as the reference. The alpha case is held to it as
    // well, so a texture alpha of 200 must not shift the colour on screen.
    for (const auto& p : centres) {
        EXPECT_NEAR(p.r, centres[0].r, 6);
        EXPECT_NEAR(p.g, centres[0].g, 6);
        EXPECT_NEAR(p.b, centres[0].b, 6);
    }
}

}  // namespace
}  // namespace rv
