#include "platform/render/etc2.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/texture_upload.h"
#include "support/etc2_decode.h"

namespace rv {
namespace {

using Painter = std::function<void(int x, int y, std::uint8_t* px)>;

std::vector<std::uint8_t> paint(int w, int h, const Painter& f) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h) * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f(x, y, &out[static_cast<std::size_t>(y * w + x) * 4]);
    return out;
}

void rgb(std::uint8_t* p, int r, int g, int b) {
    p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g),
    p[2] = static_cast<std::uint8_t>(b);
}

int worstChannel(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, bool alpha) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (alpha || i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// One block of each kind the textures are made of, with the largest error a channel may show
// after a round trip. Two-colour edges and gradients are what the ETC1-compatible modes alone
// blur; the T, H and planar modes keep them.
TEST(Etc2, BlocksOfEveryKindComeBackClose) {
    struct Case {
        const char* name;
        Painter paint;
        int worstColour;
        int worstAlpha;  // -1: opaque, encoded without alpha
    };
    const Case cases[] = {
        {"flat colour", [](int, int, std::uint8_t* p) { rgb(p, 200, 120, 40); }, 4, -1},
        {"black and white",
         [](int x, int, std::uint8_t* p) { x < 2 ? rgb(p, 0, 0, 0) : rgb(p, 255, 255, 255); }, 0, -1},
        {"two-colour vertical edge",
         [](int x, int, std::uint8_t* p) { x < 1 ? rgb(p, 230, 30, 40) : rgb(p, 20, 40, 200); }, 12, -1},
        {"two-colour diagonal edge",
         [](int x, int y, std::uint8_t* p) { x + y < 3 ? rgb(p, 240, 220, 200) : rgb(p, 30, 20, 90); }, 12,
         -1},
        {"colour gradient",
         [](int x, int y, std::uint8_t* p) { rgb(p, 40 + 40 * x, 200 - 30 * y, 90 + 10 * x + 20 * y); }, 4,
         -1},
        {"fine grey noise",
         [](int x, int y, std::uint8_t* p) {
             const int v = 128 + ((x * 7 + y * 13) % 5 - 2) * 6;
             rgb(p, v, v, v);
         },
         8, -1},
        {"flat alpha",
         [](int, int, std::uint8_t* p) {
             rgb(p, 90, 90, 90);
             p[3] = 77;
         },
         2, 0},
        {"alpha edge",
         [](int x, int, std::uint8_t* p) {
             rgb(p, 255, 255, 255);
             p[3] = x < 2 ? 0 : 255;
         },
         0, 0},
        {"alpha ramp",
         [](int x, int y, std::uint8_t* p) {
             rgb(p, 10, 200, 30);
             p[3] = 16 * x + 48 * y;  // 16 values over 0..192: 8 levels of EAC a block
         },
         4, 16},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> src = paint(4, 4, c.paint);
        const bool alpha = c.worstAlpha >= 0;
        EXPECT_EQ(etc2::needsAlpha(src.data(), 4, 4), alpha) << c.name;
        const etc2::Format f = alpha ? etc2::Format::Rgba8 : etc2::Format::Rgb8;
        const std::vector<std::uint8_t> blocks = etc2::encode(src.data(), 4, 4, f);
        ASSERT_EQ(blocks.size(), alpha ? 16u : 8u) << c.name;
        const std::vector<std::uint8_t> back = test::decodeEtc2(blocks, 4, 4, f);
        EXPECT_LE(worstChannel(src, back, false), c.worstColour) << c.name;
        if (alpha) {
            EXPECT_LE(worstChannel(src, back, true), std::max(c.worstColour, c.worstAlpha)) << c.name;
        }
    }
}

// Sides that are not multiples of 4 are padded with the edge pixels; what shows is the image.
TEST(Etc2, ImagesOfAnySizeRoundTrip) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {5, 3}, {13, 9}, {64, 40}}) {
        const std::vector<std::uint8_t> src = paint(w, h, [](int x, int y, std::uint8_t* p) {
            rgb(p, 128 + static_cast<int>(100 * std::sin(x * 0.25)), 60 + 6 * y,
                128 + static_cast<int>(90 * std::cos((x + y) * 0.3)));
        });
        const std::vector<std::uint8_t> blocks = etc2::encode(src.data(), w, h, etc2::Format::Rgb8);
        ASSERT_EQ(blocks.size(), etc2::encodedSize(w, h, etc2::Format::Rgb8));
        ASSERT_EQ(blocks.size(), static_cast<std::size_t>((w + 3) / 4 * ((h + 3) / 4) * 8));
        EXPECT_GT(test::psnr(src, test::decodeEtc2(blocks, w, h, etc2::Format::Rgb8)), 32) << w << "x" << h;
    }
}

// A mip level averages in linear light: black and white pixels make the sRGB grey that looks
// half as bright (188), not 128.
TEST(Etc2, MipLevelsAverageInLinearLightAndWeighColoursByAlpha) {
    const std::vector<std::uint8_t> checker = paint(4, 4, [](int x, int y, std::uint8_t* p) {
        const int v = (x + y) % 2 ? 255 : 0;
        rgb(p, v, v, v);
    });
    etc2::Image srgb = etc2::halve(checker.data(), 4, 4, true);
    ASSERT_EQ(srgb.width, 2);
    ASSERT_EQ(srgb.height, 2);
    EXPECT_EQ(srgb.rgba[0], 188);
    EXPECT_EQ(srgb.rgba[3], 255);
    etc2::Image linear = etc2::halve(checker.data(), 4, 4, false);
    EXPECT_EQ(linear.rgba[0], 128);

    // A clear pixel's colour does not bleed into its opaque neighbour's.
    std::vector<std::uint8_t> edge = {255, 0, 0, 0, 0, 255, 0, 255};
    etc2::Image half = etc2::halve(edge.data(), 2, 1, true);
    ASSERT_EQ(half.rgba.size(), 4u);
    EXPECT_EQ(half.rgba[0], 0);
    EXPECT_EQ(half.rgba[1], 255);
    EXPECT_EQ(half.rgba[3], 128);
}

// Odd sides shrink to their half rounded down, each pixel covering 2.5 (or 1.5...) source pixels,
// so a chain of any size ends at 1x1 keeping the picture's mean.
TEST(Etc2, AMipChainOfAnySizeEndsAtOnePixelWithTheSameMean) {
    EXPECT_EQ(etc2::mipLevels(2048, 512), 12);
    EXPECT_EQ(etc2::mipLevels(512, 320), 10);
    EXPECT_EQ(etc2::mipLevels(16, 512), 10);
    EXPECT_EQ(etc2::mipLevels(1, 1), 1);
    const int w = 13, h = 5;
    std::vector<std::uint8_t> px = paint(w, h, [](int x, int, std::uint8_t* p) {
        const int v = x * 255 / 12;
        rgb(p, v, v, v);
    });
    double mean = 0;
    for (int x = 0; x < w; ++x)
        mean += x * 255.0 / 12 / w;
    etc2::Image level{w, h, px};
    int levels = 1;
    while (level.width > 1 || level.height > 1) {
        level = etc2::halve(level.rgba.data(), level.width, level.height, false);
        ++levels;
    }
    EXPECT_EQ(levels, etc2::mipLevels(w, h));
    EXPECT_NEAR(level.rgba[0], mean, 2.0);
}

namespace fs = std::filesystem;

bool sameChain(const EncodedChain& a, const EncodedChain& b) {
    if (a.levels.size() != b.levels.size()) return false;
    for (std::size_t i = 0; i < a.levels.size(); ++i)
        if (a.levels[i].width != b.levels[i].width || a.levels[i].blocks != b.levels[i].blocks) return false;
    return true;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path());
    return out;
}

// An encoded chain is kept on disk and read back instead of encoding again; a file that does not
// read back whole is encoded anew and written again; new pixels replace the old file; a folder
// that cannot be made costs only the encoding.
TEST(TextureCache, KeepsEncodedChainsAndEncodesAnewWhatDoesNotReadBackWhole) {
    const fs::path dir = fs::temp_directory_path() / ("rv-texture-cache-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    Texture t;
    t.name = "Bands/1";  // only letters, digits and '_' reach the file name
    t.width = 64, t.height = 32;
    t.rgba = paint(64, 32, [](int x, int y, std::uint8_t* p) { rgb(p, 4 * x, 8 * y, 100); });
    const EncodedChain plain = encodedChain(t, "");
    ASSERT_EQ(plain.levels.size(), 7u);

    const EncodedChain first = encodedChain(t, dir.string());
    EXPECT_FALSE(first.fromCache);
    EXPECT_EQ(first.problem, "");
    EXPECT_TRUE(sameChain(first, plain));
    ASSERT_EQ(filesIn(dir).size(), 1u);
    const fs::path file = filesIn(dir)[0];
    EXPECT_EQ(file.filename().string().rfind("Bands1-", 0), 0u) << file;
    const EncodedChain second = encodedChain(t, dir.string());
    EXPECT_TRUE(second.fromCache);
    EXPECT_TRUE(sameChain(second, plain));

    const auto size = fs::file_size(file);
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    const Damage damages[] = {
        {"cut short", [&] { fs::resize_file(file, size / 2); }},
        {"one byte more", [&] { std::ofstream(file, std::ios::app) << 'x'; }},
        {"overwritten", [&] { std::ofstream(file, std::ios::trunc) << std::string(size, 'x'); }},
        {"empty", [&] { std::ofstream(file, std::ios::trunc); }},
    };
    for (const Damage& d : damages) {
        d.apply();
        const EncodedChain again = encodedChain(t, dir.string());
        EXPECT_FALSE(again.fromCache) << d.name;
        EXPECT_NE(again.problem.find("is damaged; encoded anew"), std::string::npos)
            << d.name << ": " << again.problem;
        EXPECT_TRUE(sameChain(again, plain)) << d.name;
        EXPECT_TRUE(encodedChain(t, dir.string()).fromCache) << d.name << ": written whole again";
    }

    t.rgba[0] ^= 0xff;
    EXPECT_FALSE(encodedChain(t, dir.string()).fromCache);
    EXPECT_EQ(filesIn(dir).size(), 1u) << "the file of the old pixels is gone";
    EXPECT_FALSE(fs::exists(file));

    std::ofstream(dir / "not-a-folder") << "x";
    const EncodedChain blocked = encodedChain(t, (dir / "not-a-folder" / "textures").string());
    EXPECT_NE(blocked.problem.find("cannot be kept"), std::string::npos) << blocked.problem;
    EXPECT_TRUE(sameChain(blocked, encodedChain(t, "")));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace rv
