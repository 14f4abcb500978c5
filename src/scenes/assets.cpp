// [SECTION] process-wide cache
// [SECTION] pin
// [SECTION] ball
// [SECTION] lane boards
// [SECTION] per-device materials
#include "scenes/assets.h"

#include "scenes/ball_skins.h"

#include <stb_perlin.h>

#include <algorithm>
#include <cmath>

#include "platform/core/game_object.h"
#include "scenes/generated_cache.h"
#include "scenes/lane_layout.h"
#include "scenes/pin_profile.h"
#include "scenes/pixels.h"

namespace rv::assets {

// ---------------------------------------------------------------- [SECTION] process-wide cache

namespace {

// Made once on first use, shared read-only by every device of the process.
template <class T, class Make>
std::shared_ptr<const T> once(const std::string& key, Make make) {
    // The pin's mesh and its texture both pass the key "pin" and differ only in T; elsewhere in
    // this file each key names one look.
    return scenes::generated<T>(key, make);
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] pin

namespace {

// Neck stripes, as heights above the base in inches.
constexpr float kStripes[][2] = {{9.05f, 9.45f}, {9.85f, 10.25f}};
constexpr int kPinSegments = 24;
constexpr int kPinSubdivisions = 3;  // curve points per profile step
constexpr int kCoarsePinSegments = 8;
constexpr float kPinDetailDistance = 4.0f;  // metres; beyond, the coarse pin draws
constexpr float kBallDetailDistance = 5.0f;

// Catmull-Rom segment from p1 (t = 0) to p2 (t = 1); p0 and p3 only steer the slope at its two
// ends, so neighbouring segments join without a kink.
procedural::ProfilePoint catmullRom(const procedural::ProfilePoint& p0, const procedural::ProfilePoint& p1,
                                    const procedural::ProfilePoint& p2, const procedural::ProfilePoint& p3,
                                    float t) {
    auto f = [t](float a, float b, float c, float d) {
        return 0.5f * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t +
                       (-a + 3 * b - 3 * c + d) * t * t * t);
    };
    // The cubic can overshoot near the axis, and a negative radius would turn the lathe surface
    // inside out.
    return {std::max(0.0f, f(p0.radius, p1.radius, p2.radius, p3.radius)),
            f(p0.height, p1.height, p2.height, p3.height)};
}

// A smooth curve through the profile; a profile closing at the axis gets a rounded crown (a
// quarter ellipse from its last widest point) instead of a point.
std::vector<procedural::ProfilePoint> smooth(std::span<const procedural::ProfilePoint> p, int subdivisions) {
    std::vector<procedural::ProfilePoint> out;
    const std::size_t n = p.size();
    // Two points or fewer give nothing to smooth, and the index arithmetic below relies on n being
    // at least 3.
    if (n < 3) return {p.begin(), p.end()};
    std::size_t crownFrom = n - 1;  // index where the crown starts (none: n - 1)
    if (p[n - 1].radius <= 0) {
        crownFrom = n - 2;
        // Walks down from the last point before the tip while the radius does not shrink. Radii 2,
        // 1, 3, 2, 0 start at index 3 and stop at index 2, the 3, because the 1 below it is
        // smaller.
        while (crownFrom > 0 && p[crownFrom - 1].radius >= p[crownFrom].radius)
            --crownFrom;
    }
    // Each segment emits its start and inner points but not its end; the next segment, the closing
    // push below or the crown's first sample supplies that, so no point appears twice.
    for (std::size_t i = 0; i < crownFrom; ++i) {
        const auto& p0 = p[i == 0 ? 0 : i - 1];
        // Stopping at crownFrom keeps the points that the ellipse replaces from bending the last
        // curve segment.
        const auto& p3 = p[std::min(i + 2, crownFrom)];
        for (int s = 0; s < subdivisions; ++s)
            out.push_back(
                catmullRom(p0, p[i], p[i + 1], p3, static_cast<float>(s) / static_cast<float>(subdivisions)));
    }
    if (crownFrom == n - 1) {
        out.push_back(p[n - 1]);
        return out;
    }
    const float r = p[crownFrom].radius, h0 = p[crownFrom].height, top = p[n - 1].height;
    const int steps = 4 * subdivisions;
    for (int s = 0; s <= steps; ++s) {
        float a = static_cast<float>(s) / steps * kPi * 0.5f;
        // The angle runs from 0 to 90 degrees, from (r, h0) up to the tip. The last radius is
        // written as 0 because the cosine of a rounded half pi is not exactly zero, which would
        // leave a pinhole.
        out.push_back({s == steps ? 0.0f : r * std::cos(a), h0 + (top - h0) * std::sin(a)});
    }
    return out;
}

}  // namespace

std::vector<procedural::ProfilePoint> pinProfile() {
    std::vector<procedural::ProfilePoint> out;
    for (const pin::Ring& r : pin::kProfile)
        out.push_back({r.diameter * 0.5f, r.height});
    return out;
}

MeshRef pinMesh(std::span<const procedural::ProfilePoint> profile) {
    auto m =
        std::make_shared<Mesh>(procedural::lathe(smooth(profile, kPinSubdivisions), kPinSegments, 60.0f));
    m->name = "Pin";
    return m;
}

// The inner call picks the span overload, which builds a new mesh every time; only this overload
// goes through the cache.
MeshRef pinMesh() {
    return once<Mesh>("pin", [] {
        auto p = pinProfile();
        return pinMesh(p);
    });
}

MeshRef coarsePinMesh() {
    return once<Mesh>("pinCoarse", [] {
        auto p = pinProfile();
        // One subdivision samples each segment at t = 0 only, so below the crown the curve is just
        // the profile's own points, and the crown gets 5 points instead of the 13 of the fine pin.
        auto m = std::make_shared<Mesh>(procedural::lathe(smooth(p, 1), kCoarsePinSegments, 60.0f));
        m->name = "PinCoarse";
        return m;
    });
}

TextureRef pinTexture() {
    return once<Texture>("pin", [] {
        // One column per step around the pin, one row per 1/32 inch from the crown down.
        const int h = 512;
        const float height = 15.0f;
        art::Pixels p(16, h, {0.95f, 0.94f, 0.91f, 1});
        const Color red{0.78f, 0.06f, 0.07f, 1};
        for (int y = 0; y < h; ++y) {
            // Row centres, counted down from the crown: row 0 lies at about 14.99 inches, and the
            // stripe from 9.05 to 9.45 inches falls on rows 189 to 203 or so.
            float inches = height * (1.0f - (static_cast<float>(y) + 0.5f) / h);
            // Coverage is the distance to the nearer stripe edge in rows, plus a half: 0.5 on the
            // edge itself, 1 from half a row inside, 0 from half a row outside. That softens the
            // edge by one row.
            float cover = 0;
            for (auto& s : kStripes)
                cover = std::max(
                    cover,
                    std::clamp(std::min(inches - s[0], s[1] - inches) * (h / height) + 0.5f, 0.0f, 1.0f));
            for (int x = 0; x < p.width; ++x)
                p.blend(x, y, red, cover);
        }
        return p.texture("Pin");
    });
}

// ---------------------------------------------------------------- [SECTION] ball

namespace {

struct Skin {
    Color base, swirl, glint;
};

// Black leaves the switch, so the final return also answers for a value outside the enum.
Skin skinColours(BallSkin s) {
    switch (s) {
        case BallSkin::Yellow:
            return {{0.98f, 0.78f, 0.10f, 1}, {0.95f, 0.42f, 0.05f, 1}, {1.0f, 0.95f, 0.6f, 1}};
        case BallSkin::Green:
            return {{0.05f, 0.55f, 0.25f, 1}, {0.55f, 0.90f, 0.30f, 1}, {0.8f, 1.0f, 0.8f, 1}};
        case BallSkin::Blue:
            return {{0.06f, 0.22f, 0.75f, 1}, {0.30f, 0.75f, 1.0f, 1}, {0.9f, 0.95f, 1.0f, 1}};
        case BallSkin::Black:
            break;
    }
    return {{0.03f, 0.03f, 0.04f, 1}, {0.22f, 0.20f, 0.28f, 1}, {0.6f, 0.55f, 0.75f, 1}};
}

// Used both as the texture's name and as its cache key, so the names must stay distinct or two
// skins would share one picture.
const char* skinName(BallSkin s) {
    switch (s) {
        case BallSkin::Yellow:
            return "BallYellow";
        case BallSkin::Green:
            return "BallGreen";
        case BallSkin::Blue:
            return "BallBlue";
        case BallSkin::Black:
            break;
    }
    return "BallBlack";
}

// Finger holes as (polar angle, azimuth, angular radius), degrees, on the sphere's own frame.
constexpr float kHoles[][3] = {{20, 12, 5.4f}, {20, -12, 5.4f}, {33, 180, 6.6f}};

// A unit vector measured from the +y pole: theta 90 with phi 0 gives +x, and phi 90 gives -z. Unit
// length is what lets a plain dot product serve as the cosine of an angle below.
Vec3 direction(float thetaDeg, float phiDeg) {
    float t = thetaDeg * kDegToRad, f = phiDeg * kDegToRad;
    return {std::sin(t) * std::cos(f), std::cos(t), -std::sin(t) * std::sin(f)};
}

}  // namespace

MeshRef ballMesh() {
    return once<Mesh>("ball", [] {
        auto m = std::make_shared<Mesh>(procedural::sphere(layout::kBallRadius, 48, 32));
        m->name = "Ball";
        return m;
    });
}

MeshRef coarseBallMesh() {
    return once<Mesh>("ballCoarse", [] {
        auto m = std::make_shared<Mesh>(procedural::sphere(layout::kBallRadius, 20, 14));
        m->name = "BallCoarse";
        return m;
    });
}

TextureRef ballSkinTexture(BallSkin skin) {
    return once<Texture>(skinName(skin), [skin] {
        const int w = 512, h = 256;
        const Skin c = skinColours(skin);
        art::Pixels p(w, h);
        Vec3 holes[3];
        for (int i = 0; i < 3; ++i)
            holes[i] = direction(kHoles[i][0], kHoles[i][1]);
        for (int y = 0; y < h; ++y) {
            // Rows span 180 degrees and columns 360, so a texel covers about 0.7 degrees each way
            // at the equator. Half-texel offsets keep samples off the poles.
            float theta = (static_cast<float>(y) + 0.5f) / h * 180.0f;
            for (int x = 0; x < w; ++x) {
                float phi = (static_cast<float>(x) + 0.5f) / w * 360.0f;
                Vec3 d = direction(theta, phi);
                // Marbling sampled on the sphere itself, so there is no seam.
                float warp = stb_perlin_turbulence_noise3(d.x * 1.6f, d.y * 1.6f, d.z * 1.6f, 2.0f, 0.5f, 5);
                // The turbulence shifts the phase of a plain sine stripe, which turns straight
                // bands into veins. Only crests above 0.55 take any swirl colour, and even a full
                // crest keeps 15 percent of the base.
                float veins = 0.5f + 0.5f * std::sin((d.x * 2.5f + d.y * 1.5f + warp * 5.0f) * kPi);
                float m = art::smoothstep(0.55f, 0.95f, veins);
                Color col = art::mix(c.base, c.swirl, m * 0.85f);
                float fleck = stb_perlin_noise3(d.x * 40, d.y * 40, d.z * 40, 0, 0, 0);
                col = art::mix(col, c.glint, art::smoothstep(0.55f, 0.7f, fleck) * 0.35f);
                for (int i = 0; i < 3; ++i) {
                    // Rounding can push the dot product slightly past 1, where acos would return
                    // NaN.
                    float ang = std::acos(std::clamp(dot(d, holes[i]), -1.0f, 1.0f)) * kRadToDeg;
                    float r = kHoles[i][2];
                    // A bevelled rim, then the dark bore, darkest at the bottom.
                    float rim = 1.0f - art::smoothstep(0.0f, 0.9f, std::abs(ang - r));
                    col = art::mix(col, art::shade(c.base, 1.35f), rim * 0.5f);
                    // Replaces the marbling and the inner half of the rim, so the bevel survives
                    // only outside the hole. Halfway out, depth is 0.5 and its square 0.25, a
                    // quarter of the way from the dark centre to the lighter wall.
                    if (ang < r) {
                        float depth = ang / r;
                        col = art::mix({0.02f, 0.02f, 0.02f, 1}, {0.12f, 0.11f, 0.10f, 1}, depth * depth);
                    }
                }
                col.a = 1;
                p.at(x, y) = col;
            }
        }
        return p.texture(skinName(skin), true, true);
    });
}

// ---------------------------------------------------------------- [SECTION] lane boards

TextureRef laneBoardsTexture() {
    return once<Texture>("laneBoards", [] {
        // u along the lane (one texture every 6 m), v across its 39 boards.
        const int w = 2048, h = 512, boards = 39;
        const Color maple{0.86f, 0.69f, 0.47f, 1};
        struct Row {
            int board;
            float inBoard;
            Color base;
        };
        // Everything that depends on y alone is worked out once per row, not once for each of the
        // 2048 texels in it.
        std::vector<Row> rows(h);
        for (int y = 0; y < h; ++y) {
            // About 13 rows make a board. Row 511 gives 38.96, which is board 38 at 0.96 of its
            // width.
            float across = (static_cast<float>(y) + 0.5f) / h * boards;
            int board = std::min(static_cast<int>(across), boards - 1);
            float inBoard = across - static_cast<float>(board);
            // Each board its own shade of maple.
            float tone =
                0.93f + 0.12f * (0.5f + 0.5f * std::sin(static_cast<float>(board) * 12.9898f) * 0.9f);
            Color base = art::shade(maple, tone);
            base.g *= 0.98f + 0.04f * std::sin(static_cast<float>(board) * 4.1f);
            rows[static_cast<std::size_t>(y)] = {board, inBoard, base};
        }
        return art::paintTexture("LaneBoards", w, h, [&](int x, int y) {
            const auto [board, inBoard, base] = rows[static_cast<std::size_t>(y)];
            float u = static_cast<float>(x) / w;
            // Boards sit 3.1 apart in the noise while one board spans only 0.6, so neighbours
            // never read the same stretch and the grain breaks at each joint.
            float grainWarp =
                art::fbm(u * 8, static_cast<float>(board) * 3.1f + inBoard * 0.6f, 0.5f, 4, 8, 0);
            float grain = 0.5f + 0.5f * std::sin((inBoard * 9.0f + grainWarp * 2.5f) * 2 * kPi);
            float fine = art::fbm(u * 128, static_cast<float>(board) * 7.0f + inBoard * 3, 1.5f, 2, 128, 0);
            Color c = art::shade(base, 1.0f - 0.07f * art::smoothstep(0.75f, 1.0f, grain) + 0.035f * fine);
            // The joint between boards.
            float edge = std::min(inBoard, 1.0f - inBoard) * (static_cast<float>(h) / boards);
            // The distance to the joint is in rows: 22 percent darker right at the joint, fading
            // out at 1.2 rows. At inBoard 0.04 the distance is about 0.53 rows and the darkening
            // about 13 percent.
            c = art::shade(c, 1.0f - 0.22f * (1.0f - art::smoothstep(0.0f, 1.2f, edge)));
            c.a = 1;
            return c;
        });
    });
}

// ---------------------------------------------------------------- [SECTION] per-device materials

namespace {

struct DeviceMaterials {
    MaterialRef pin;
};

}  // namespace

MaterialRef pinMaterial(Engine& e) {
    auto& m = e.deviceValue<DeviceMaterials>();
    // The reference points into the device's own storage, so the material made here is found again
    // by the next call on that device.
    if (!m.pin) {
        m.pin = std::make_shared<Material>();
        m.pin->name = "Pin";
        m.pin->texture = pinTexture();
        m.pin->shininess = 90;
        m.pin->specular = 0.55f;
    }
    return m.pin;
}

MaterialRef ballMaterial(Engine& e, BallSkin skin) {
    // The store's skins are the ball materials: one set per device, shared by every ball.
    const scenes::BallSkinMaterials& m = scenes::ballSkinMaterials(e);
    switch (skin) {
        case BallSkin::Yellow:
            return m.yellow;
        case BallSkin::Green:
            return m.green;
        case BallSkin::Blue:
            return m.blue;
        case BallSkin::Black:
            break;
    }
    return m.black;
}

GameObject* addPinLook(Engine& e, GameObject* pin) {
    // Adds a new child on every call, so call it once per pin.
    GameObject* shape = e.createObject("PinMesh", pin);
    auto* r = shape->addComponent<MeshRenderer>();
    r->mesh = pinMesh();
    r->lowDetailMesh = coarsePinMesh();
    r->lowDetailDistance = kPinDetailDistance;
    r->material = pinMaterial(e);
    return shape;
}

void addBallLook(Engine& e, GameObject* ballShape, BallSkin skin) {
    auto* r = ballShape->getComponent<MeshRenderer>();
    // Reuses an existing renderer, so calling this again on the same object changes its skin
    // without adding a second renderer.
    if (!r) r = ballShape->addComponent<MeshRenderer>();
    r->mesh = ballMesh();
    r->lowDetailMesh = coarseBallMesh();
    r->lowDetailDistance = kBallDetailDistance;
    r->material = ballMaterial(e, skin);
}

}  // namespace rv::assets
