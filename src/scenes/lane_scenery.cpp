// [SECTION] dimensions
// [SECTION] textures
// [SECTION] one lane's meshes
// [SECTION] the room
// [SECTION] building the alley
#include "scenes/lane_scenery.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/render/mesh.h"
#include "platform/render/procedural.h"
#include "scenes/assets.h"
#include "scenes/generated_cache.h"
#include "scenes/lane_layout.h"
#include "scenes/pixels.h"

namespace rv::scenes {

using procedural::MeshBuilder;

// ---------------------------------------------------------------- [SECTION] dimensions

namespace {

constexpr float kTop = layout::kLaneTopY;
// Repeats the layout's lane width. The colliders are built from the layout, so the two must change
// together or the ball rolls on a lane of another width than the one drawn.
constexpr float kLaneWidth = 1.054f;
constexpr int kBoards = 39;
constexpr float kBoard = kLaneWidth / kBoards;
constexpr float kGutterWidth = 0.235f;
// The depth of the drawn channel. The collider's flat gutter floor has its own depth in the
// layout, 0.07 m, and does not follow this value.
constexpr float kGutterDepth = 0.048f;
// Capping between lanes makes the pitch a whole number of boards, so the approach's boards
// run on from every lane's.
constexpr int kBoardsPerPitch = 61;
// 61 boards of 1.054 / 39 m each, about 1.649 m from one lane's centre to the next.
constexpr float kPitch = kBoard * kBoardsPerPitch;
// What is left of the pitch once the lane and two gutters are taken off: 1.649 - 1.054 - 0.470,
// about 0.125 m.
constexpr float kCapping = kPitch - kLaneWidth - 2 * kGutterWidth;
constexpr float kLaneEnd = layout::kHeadPinDistance + 0.868f;  // foul line to the pit
constexpr float kApproachStart = -7.0f;
constexpr float kKickbackStart = 17.0f;
constexpr float kPitFloor = kTop - 0.30f;
constexpr float kPitBack = kLaneEnd + 0.9f;
constexpr float kMaskingX = 17.2f;
constexpr float kMaskingBottom = kTop + 0.72f;
constexpr float kMaskingTop = kTop + 1.85f;
constexpr float kPinsetterTop = kTop + 2.2f;
constexpr float kCeiling = kTop + 3.4f;
constexpr float kFloor = kTop - 0.30f;
// Level with the boards, the markings would share their depth and flicker through them.
constexpr float kMark = 0.0008f;  // markings sit this far above the boards
constexpr float kFoot = 0.3048f;
constexpr float kTextureLength = 6.0f;  // metres of lane per repeat of the board texture

// Board n (1..39, counted from the right as bowlers do) to its lateral centre on the lane.
float boardZ(float n) {
    // Board 20 is the middle one: 0.527 - 19.5 x 0.02703 = 0. Board 1 comes out at about +0.513,
    // on the bowler's right, and board 39 at -0.513.
    return kLaneWidth * 0.5f - (n - 0.5f) * kBoard;
}

Mat4 at(Vec3 p) {
    return Mat4::translation(p);
}

}  // namespace

float lanePitch() {
    return kPitch;
}

// ---------------------------------------------------------------- [SECTION] textures

namespace {

template <class Make>
TextureRef cachedTexture(const std::string& key, Make make) {
    // The picture is painted on the first call and then shared, until a low-memory trim finds that
    // nothing outside the cache holds it.
    return generated<Texture>("scenery/" + key, make);
}

// The masking unit's front: a night sky with neon swooshes and a star field.
TextureRef maskingTexture() {
    return cachedTexture("masking", [] {
        const int w = 1024, h = 512;
        art::Pixels p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Row 0 is the top of the picture, matching the masking mesh, whose upper edge has
                // v = 0.
                float v = static_cast<float>(y) / h;
                Color top{0.05f, 0.04f, 0.20f, 1}, bottom{0.25f, 0.03f, 0.30f, 1};
                Color c = art::mix(top, bottom, v);
                float n = art::fbm(static_cast<float>(x) / 128.0f, static_cast<float>(y) / 128.0f, 3.3f, 4);
                c = art::shade(c, 0.9f + 0.2f * n);
                // Set after the shading, so the pixel is opaque whatever the shading did to its
                // alpha.
                c.a = 1;
                p.at(x, y) = c;
            }
        // Swooshes: bands along sine curves.
        struct Band {
            float y, amp, freq, phase, thick;
            Color c;
        } bands[] = {{0.62f, 0.12f, 1.0f, 0.3f, 16, {0.10f, 0.90f, 1.00f, 1}},
                     {0.70f, 0.10f, 1.0f, 0.9f, 9, {1.00f, 0.25f, 0.75f, 1}},
                     {0.78f, 0.08f, 1.0f, 1.6f, 5, {1.00f, 0.85f, 0.20f, 1}}};
        for (const Band& b : bands)
            for (int x = 0; x < w; ++x) {
                float t = static_cast<float>(x) / w;
                // The band's centre row. For the first band at x = 0 the sine of 0.3 turns is
                // 0.951, so the row is (0.62 + 0.12 x 0.951) x 512, about 376.
                float yc = (b.y + b.amp * std::sin((t * b.freq + b.phase) * 2 * kPi)) * h;
                // The three centres stay between 0.50 and 0.86 of the height, rows 256 to 440, so
                // 24 rows either way never leave the picture. For the thickest band the glow is
                // down to about 8% where it is cut off.
                for (int dy = -24; dy <= 24; ++dy) {
                    int y = static_cast<int>(yc) + dy;
                    float d = std::abs(static_cast<float>(y) - yc);
                    // A solid core with an edge one pixel soft: at thickness 16 the cover is full
                    // up to 7.5 pixels from the centre and gone at 8.5.
                    p.blend(x, y, b.c, std::clamp(b.thick * 0.5f - d + 0.5f, 0.0f, 1.0f));
                    p.blend(x, y, b.c, 0.25f * std::exp(-d * d / (b.thick * b.thick * 2)));  // glow
                }
            }
        // Stars.
        unsigned s = 12345;
        // A small generator started from a fixed seed, so a sky painted again after a trim has the
        // same stars. The unsigned product wraps by definition. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, and dividing by 2^24 gives a value from 0 up to but not
        // including 1.
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return static_cast<float>(s >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 90; ++i) {
            // Braces evaluate from left to right, so x is drawn before y. Each star takes four
            // values in turn (x, y, radius, alpha), and one more draw in here would move the stars
            // that follow. Halving y keeps the centres in the upper half of the picture.
            Vec2 c{next() * w, next() * h * 0.5f};
            float r = 1.0f + next() * 2.2f;
            p.disc(c, r, {1, 1, 0.9f, 0.6f + 0.4f * next()});
        }
        // A big five-pointed star on the left, a pin-shaped glow on the right.
        std::vector<Vec2> star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners 36 degrees apart, on radii of 70 and 28 by turns. Rows grow downwards,
            // so starting at -90 degrees puts the first point at the top, at (170, 110).
            float a = -kPi / 2 + static_cast<float>(i) * kPi / 5;
            float r = i % 2 == 0 ? 70.0f : 28.0f;
            star.push_back({170 + r * std::cos(a), 180 + r * std::sin(a)});
        }
        p.polygon(star, {1.0f, 0.85f, 0.2f, 1});
        // Painted back to front: the faint halo, the body, the head, and last the red band across
        // the neck.
        p.disc({860, 170}, 60, {1, 1, 1, 0.12f});
        p.ellipse({860, 200}, {34, 60}, {0.95f, 0.95f, 0.95f, 1});
        p.ellipse({860, 120}, {20, 28}, {0.95f, 0.95f, 0.95f, 1});
        p.rect({842, 138}, {878, 150}, {0.85f, 0.1f, 0.1f, 1});
        return p.texture("Masking", true, false);
    });
}

// Wall panels: dark, with a faint vertical rhythm and a neon strip near the top.
TextureRef wallTexture() {
    return cachedTexture("wall", [] {
        const int w = 256, h = 256;
        art::Pixels p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // 256 pixels at 32 to a noise step make 8 steps, the same 8 passed as the last two
                // arguments. Keep them in step if the picture's size changes, because the walls
                // repeat this texture.
                float n =
                    art::fbm(static_cast<float>(x) / 32.0f, static_cast<float>(y) / 32.0f, 7.7f, 3, 8, 8);
                // Dark seams two pixels wide at x = 0 and x = 128, so one picture holds two
                // panels.
                float seam = (x % 128 < 2) ? 0.6f : 1.0f;
                Color c = art::shade({0.10f, 0.08f, 0.16f, 1}, (0.9f + 0.15f * n) * seam);
                c.a = 1;
                p.at(x, y) = c;
            }
        return p.texture("Wall");
    });
}

// The monitor's picture: a score grid in glowing blue.
TextureRef monitorTexture() {
    return cachedTexture("monitor", [] {
        const int w = 512, h = 320;
        art::Pixels p(w, h, {0.02f, 0.05f, 0.18f, 1});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.at(x, y) =
                    art::mix({0.02f, 0.06f, 0.22f, 1}, {0.05f, 0.15f, 0.40f, 1}, static_cast<float>(y) / h);
        for (int row = 0; row < 2; ++row) {
            float y0 = 90.0f + static_cast<float>(row) * 110.0f;
            p.rect({20, y0}, {492, y0 + 90}, {0.9f, 0.95f, 1.0f, 0.9f}, 6);
            for (int i = 0; i < 10; ++i) {
                // Ten cells of 46.8 take up 468, from 24 to the plate's right edge at 492.
                float x0 = 24 + static_cast<float>(i) * 46.8f;
                p.rect({x0 + 2, y0 + 4}, {x0 + 44, y0 + 86}, {0.08f, 0.12f, 0.30f, 1}, 3);
                p.rect({x0 + 24, y0 + 6}, {x0 + 42, y0 + 30}, {0.9f, 0.95f, 1.0f, 0.25f}, 2);
            }
        }
        p.rect({20, 20}, {300, 70}, {1.0f, 0.8f, 0.2f, 0.9f}, 8);
        return p.texture("Monitor", true, false);
    });
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] one lane's meshes

namespace {

// The parts one lane is drawn from, shared by the played lane and its neighbours. Their x counts
// from the foul line and z from the lane's own centre, but the heights already include kTop, so a
// lane object is moved sideways and stays at height 0.
struct LaneMeshes {
    MeshRef boards, approach, markings, gutters, trim, pitDark, masking, pinsetter;
};

// A gutter's channel: half an ellipse across, running the lane's length, smoothly shaded.
void gutter(MeshBuilder& b, float zCentre) {
    const int steps = 16;
    const float a = kGutterWidth * 0.5f;
    Mesh m;
    for (int i = 0; i <= steps; ++i) {
        float t = kPi * static_cast<float>(i) / steps;
        // t runs from the rim on the +z side (t = 0, at the lane's height) through the bottom at
        // pi / 2 to the rim on the -z side.
        Vec3 p{0, kTop - kGutterDepth * std::sin(t), zCentre + a * std::cos(t)};
        // Facing into the channel: the ellipse's inward normal.
        Vec3 n = Vec3{0, std::sin(t) / kGutterDepth, -std::cos(t) / a}.normalized();
        // Each step adds the near end and then the far end, so step i owns vertices 2i and 2i + 1.
        // The index loop below relies on that order.
        for (float x : {0.0f, kLaneEnd}) {
            m.positions.push_back(p + Vec3{x, 0, 0});
            m.normals.push_back(n);
            m.uvs.push_back({x, a * t});
        }
    }
    for (std::uint32_t i = 0; i < steps; ++i) {
        std::uint32_t k = i * 2;
        // Two triangles join this step's pair of vertices to the next pair, wound
        // counter-clockwise as seen from inside the channel, the same way up as the lane's boards.
        m.indices.insert(m.indices.end(), {k, k + 1, k + 3, k, k + 3, k + 2});
    }
    b.add(m);
}

void arrow(MeshBuilder& b, float board, float distance) {
    // At 0.42 of a board to each side the arrow is about 2.3 cm wide and stays inside its own
    // board. Its tip points down the lane.
    const float len = 0.17f, half = kBoard * 0.42f;
    float z = boardZ(board), y = kTop + kMark;
    b.triangle({distance - len * 0.5f, y, z + half}, {distance + len * 0.5f, y, z},
               {distance - len * 0.5f, y, z - half});
}

// `distance` is in metres from the foul line; a negative one puts the dot on the approach.
void dot(MeshBuilder& b, float board, float distance, float radius) {
    Mesh d = procedural::disc(radius, 16);
    b.add(d, at({distance, kTop + kMark, boardZ(board)}));
}

// Builds the meshes on the first call and hands out the same ones afterwards. The lock keeps two
// devices from building at once. This set is held here and not in the generated cache, so a
// low-memory trim does not drop it.
LaneMeshes laneMeshes() {
    static std::mutex mu;
    static LaneMeshes cached;
    std::lock_guard lock(mu);
    // The boards stand for the whole set, which works because `cached` is assigned in one go after
    // the last mesh is done.
    if (cached.boards) return cached;
    LaneMeshes m;
    const float half = kLaneWidth * 0.5f;
    // Boards: uv u in metres down the lane, v in metres across from the left edge.
    {
        MeshBuilder b("LaneBoards");
        b.quad({0, kTop, half}, {kLaneEnd, kTop, half}, {kLaneEnd, kTop, -half}, {0, kTop, -half},
               {0, kLaneWidth}, {kLaneEnd, kLaneWidth}, {kLaneEnd, 0}, {0, 0});
        // The lane's edges down into the gutters, and its end over the pit.
        b.quad({0, kTop - kGutterDepth, half}, {kLaneEnd, kTop - kGutterDepth, half}, {kLaneEnd, kTop, half},
               {0, kTop, half}, {0, 0}, {kLaneEnd, 0}, {kLaneEnd, 0.01f}, {0, 0.01f});
        // The corners run from the top edge down, the reverse of the right-hand edge, so that this
        // face looks outwards into the left gutter.
        b.quad({0, kTop, -half}, {kLaneEnd, kTop, -half}, {kLaneEnd, kTop - kGutterDepth, -half},
               {0, kTop - kGutterDepth, -half}, {0, 0}, {kLaneEnd, 0}, {kLaneEnd, 0.01f}, {0, 0.01f});
        m.boards = b.share();
    }
    {
        MeshBuilder b("Approach");
        const float w = kPitch * 0.5f;
        // Here v is z + half, the same rule as on the lane, and u runs on through 0 at the foul
        // line, so the boards continue across it without a step. Half a pitch to each side makes
        // neighbouring approaches meet edge to edge.
        b.quad({kApproachStart, kTop, w}, {0, kTop, w}, {0, kTop, -w}, {kApproachStart, kTop, -w},
               {kApproachStart, w + half}, {0, w + half}, {0, -w + half}, {kApproachStart, -w + half});
        m.approach = b.share();
    }
    {
        MeshBuilder b("LaneMarkings");
        // Foul line across the lane and gutters.
        const float fw = 0.0095f, span = half + kGutterWidth;
        // The line lies on the bowler's side of x = 0, on the approach. The gutters' channels
        // begin at x = 0, so it can cross their width without hanging over them. The markings have
        // a plain colour, so their texture coordinates stay empty.
        b.quad({-fw, kTop + kMark, span}, {0, kTop + kMark, span}, {0, kTop + kMark, -span},
               {-fw, kTop + kMark, -span}, {}, {}, {}, {});
        // Target arrows in a V, 12 to 15 feet out.
        const float arrows[][2] = {{5, 12}, {10, 13}, {15, 14}, {20, 15}, {25, 14}, {30, 13}, {35, 12}};
        // Each pair is a board and a distance in feet: the middle arrow, on board 20, stands 15 x
        // 0.3048 = 4.572 m out, and the outer two at about 3.66 m.
        for (auto& a : arrows)
            arrow(b, a[0], a[1] * kFoot);
        // Guide dots at 7 feet, range finders from 34 feet.
        for (float board : {3.0f, 5.0f, 8.0f, 11.0f, 14.0f, 26.0f, 29.0f, 32.0f, 35.0f, 37.0f})
            dot(b, board, 7 * kFoot, 0.008f);
        for (float board : {10.0f, 30.0f}) {
            // A strip from 34 to 37 feet, about 10.36 to 11.28 m out, and 0.6 of a board wide.
            float z = boardZ(board), y = kTop + kMark, x0 = 34 * kFoot, x1 = 37 * kFoot, hw = kBoard * 0.3f;
            b.quad({x0, y, z + hw}, {x1, y, z + hw}, {x1, y, z - hw}, {x0, y, z - hw}, {}, {}, {}, {});
        }
        // Approach dots at 15 and 12 feet back, and just behind the foul line.
        for (float back : {15.0f, 12.0f})
            for (float board : {3.0f, 5.0f, 8.0f, 11.0f, 14.0f, 20.0f, 26.0f, 29.0f, 32.0f, 35.0f, 37.0f})
                dot(b, board, -back * kFoot, 0.011f);
        // This row is 15 cm behind the foul line and, unlike the two rows further back, has no dot
        // on board 20.
        for (float board : {3.0f, 5.0f, 8.0f, 11.0f, 14.0f, 26.0f, 29.0f, 32.0f, 35.0f, 37.0f})
            dot(b, board, -0.15f, 0.007f);
        // Pin spots on the deck.
        for (int i = 0; i < 10; ++i) {
            // The second value of a spot is its sideways offset, so it becomes z here. The match's
            // pin spots come from the same table, which keeps these marks under the pins.
            Vec2 s = layout::kPinSpots[static_cast<std::size_t>(i)];
            Mesh d = procedural::disc(0.022f, 20);
            b.add(d, at({s.x, kTop + kMark, s.y}));
        }
        m.markings = b.share();
    }
    {
        MeshBuilder b("Gutters");
        gutter(b, half + kGutterWidth * 0.5f);
        gutter(b, -half - kGutterWidth * 0.5f);
        m.gutters = b.share();
    }
    {
        MeshBuilder b("LaneTrim");
        // Half a capping strip on each side; neighbours complete each other's.
        const float cz = half + kGutterWidth + kCapping * 0.25f;
        // The capping stops where the kickbacks begin. Its outer edge lies at half a pitch, about
        // 0.824 m, exactly where the neighbour's strip starts, and its top stands 1.5 cm above the
        // lane.
        const float capLen = kKickbackStart;
        for (float s : {1.0f, -1.0f})
            b.add(procedural::box({capLen, 0.06f, kCapping * 0.5f}),
                  at({capLen * 0.5f, kTop - 0.015f, s * cz}));
        // Kickbacks beside the pin deck, up to the masking unit.
        const float kz = half + kGutterWidth + 0.03f;
        // The kickbacks' inner faces are flush with the gutters' outer rims at 0.762 m. At 6 cm
        // thick they end at 0.822 m, just inside half a pitch, so those of two neighbouring lanes
        // do not overlap.
        const float kLen = kPitBack - kKickbackStart;
        for (float s : {1.0f, -1.0f})
            b.add(procedural::box({kLen, kMaskingBottom - kFloor, 0.06f}),
                  at({kKickbackStart + kLen * 0.5f, (kMaskingBottom + kFloor) * 0.5f, s * kz}));
        m.trim = b.share();
    }
    {
        MeshBuilder b("Pit");
        const float w = half + kGutterWidth;
        b.quad({kLaneEnd, kPitFloor, w}, {kPitBack, kPitFloor, w}, {kPitBack, kPitFloor, -w},
               {kLaneEnd, kPitFloor, -w}, {}, {}, {}, {});
        // The lane's tail above the pit floor, and the cushion at the back.
        b.quad({kLaneEnd, kPitFloor, w}, {kLaneEnd, kPitFloor, -w}, {kLaneEnd, kTop - kGutterDepth, -w},
               {kLaneEnd, kTop - kGutterDepth, w}, {}, {}, {}, {});
        // The corners go round the other way from the lane's tail, so the cushion faces the bowler
        // while the tail faces into the pit.
        b.quad({kPitBack, kPitFloor, -w}, {kPitBack, kPitFloor, w}, {kPitBack, kMaskingBottom, w},
               {kPitBack, kMaskingBottom, -w}, {}, {}, {}, {});
        m.pitDark = b.share();
    }
    {
        MeshBuilder b("Masking");
        const float w = kPitch * 0.5f;
        // Only the face towards the bowler carries the picture (uv 0..1 over it).
        b.quad({kMaskingX, kMaskingBottom, -w}, {kMaskingX, kMaskingBottom, w}, {kMaskingX, kMaskingTop, w},
               {kMaskingX, kMaskingTop, -w}, {0, 1}, {1, 1}, {1, 0}, {0, 0});
        m.masking = b.share();
    }
    {
        MeshBuilder b("Pinsetter");
        const float w = kPitch * 0.5f;
        float len = kPitBack + 0.2f - kMaskingX;
        // The box starts 1 cm behind the masking picture; on the same plane the two faces would
        // flicker against each other.
        b.add(procedural::box({len, kPinsetterTop - kMaskingBottom, w * 2}),
              at({kMaskingX + 0.01f + len * 0.5f, (kPinsetterTop + kMaskingBottom) * 0.5f, 0}));
        m.pinsetter = b.share();
    }
    cached = m;
    return cached;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] the room

namespace {

struct RoomMeshes {
    MeshRef shell, lights, neon, ceiling, monitorBody, monitorScreen, ballReturn;
};

// Builds the hall for a given number of lanes on each side. The walls depend on that number, so
// these meshes are made anew on each call, unlike the lane's.
RoomMeshes roomMeshes(int neighbours) {
    RoomMeshes m;
    // From the middle lane's centre to a side wall: half the row of lanes plus 1.2 m. With one
    // neighbour on each side that is 1.5 x 1.649 + 1.2, about 3.67 m.
    const float half = (static_cast<float>(neighbours) + 0.5f) * kPitch + 1.2f;
    const float x0 = kApproachStart - 1.0f, x1 = kPitBack + 0.3f;
    const float len = x1 - x0;
    {
        MeshBuilder b("AlleyShell");
        // Side walls and the back wall, facing in.
        b.add(procedural::box({len, kCeiling - kFloor, 0.1f}),
              at({x0 + len * 0.5f, (kCeiling + kFloor) * 0.5f, half}));
        b.add(procedural::box({len, kCeiling - kFloor, 0.1f}),
              at({x0 + len * 0.5f, (kCeiling + kFloor) * 0.5f, -half}));
        b.add(procedural::box({0.1f, kCeiling - kFloor, half * 2}), at({x1, (kCeiling + kFloor) * 0.5f, 0}));
        // Above the masking units, a fascia down to them.
        b.add(procedural::box({0.1f, kCeiling - kPinsetterTop, half * 2}),
              at({kMaskingX - 0.05f, (kCeiling + kPinsetterTop) * 0.5f, 0}));
        m.shell = b.share();
    }
    {
        MeshBuilder b("Ceiling");
        // Raised by half its thickness, so its underside is at kCeiling and the lamps' tops touch
        // it.
        b.add(procedural::box({len, 0.1f, half * 2}), at({x0 + len * 0.5f, kCeiling + 0.05f, 0}));
        m.ceiling = b.share();
    }
    {
        MeshBuilder b("CeilingLights");
        // Lamps every 3 m from the foul line, at x = 0 to 15: six of them, the last more than a
        // metre short of the masking units.
        for (float x = 0.0f; x < kMaskingX - 1.0f; x += 3.0f)
            b.add(procedural::box({0.22f, 0.04f, half * 2 - 0.4f}), at({x, kCeiling - 0.02f, 0}));
        // A glowing line along the top of the masking units.
        b.add(procedural::box({0.03f, 0.05f, half * 2}), at({kMaskingX - 0.03f, kMaskingTop + 0.04f, 0}));
        m.lights = b.share();
    }
    {
        // Neon lines along both side walls, one high and one low.
        MeshBuilder b("Neon");
        // The walls are 0.1 m thick around `half`, so their inner faces are at half - 0.05. Set at
        // half - 0.07 and 3 cm thick, the lines float 5 mm clear of them.
        for (float side : {1.0f, -1.0f})
            for (float y : {kTop + 0.9f, kTop + 2.6f})
                b.add(procedural::box({len, 0.035f, 0.03f}), at({x0 + len * 0.5f, y, side * (half - 0.07f)}));
        m.neon = b.share();
    }
    {
        MeshBuilder b("MonitorBody");
        b.add(procedural::box({0.10f, 0.62f, 1.0f}));
        // The hanger, from just inside the body's top up to 1.2 m above its centre. With the
        // monitor hung 2.25 m over the lane, that reaches a little into the ceiling, so no gap
        // shows.
        b.add(procedural::box({0.04f, 0.9f, 0.04f}), at({0.02f, 0.75f, 0}));
        m.monitorBody = b.share();
    }
    {
        MeshBuilder b("MonitorScreen");
        // One millimetre in front of the body's face at -0.05, and facing -x, towards the bowlers.
        b.quad({-0.051f, -0.27f, -0.46f}, {-0.051f, -0.27f, 0.46f}, {-0.051f, 0.27f, 0.46f},
               {-0.051f, 0.27f, -0.46f}, {0, 1}, {1, 1}, {1, 0}, {0, 0});
        m.monitorScreen = b.share();
    }
    {
        MeshBuilder b("BallReturn");
        b.add(procedural::box({1.6f, 0.32f, 0.34f}), at({0, 0.16f, 0}));
        Mesh hood = procedural::cylinder(0.17f, 1.5f, 24);
        // The transforms apply from right to left: the cylinder is first squeezed to three
        // quarters in z, then laid along x, then lifted so that its axis lies on the box's top.
        // Its highest line ends up at 0.32 + 0.17 = 0.49.
        b.add(hood, at({0, 0.32f, 0}) * Mat4::rotation(Quat::axisAngle({0, 0, 1}, 90)) *
                        Mat4::scaling({1, 1, 0.75f}));
        m.ballReturn = b.share();
    }
    return m;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] building the alley

namespace {

// Makes a new material on each call, so changing one, as is done for the boards' reflectivity,
// does not reach another scene. The texture inside it may still be shared.
MaterialRef material(const char* name, Color c, float shininess, float specular, TextureRef tex = nullptr,
                     Vec2 scale = {1, 1}, float emissive = 0) {
    auto m = std::make_shared<Material>();
    m->name = name;
    m->color = c;
    m->shininess = shininess;
    m->specular = specular;
    m->texture = std::move(tex);
    m->textureScale = scale;
    m->emissive = emissive;
    return m;
}

GameObject* piece(Engine& e, GameObject* parent, const char* name, MeshRef mesh, MaterialRef mat, Vec3 pos,
                  bool castShadows = true) {
    GameObject* o = e.createObject(name, parent);
    o->setLocalPosition(pos);
    auto* r = o->addComponent<MeshRenderer>();
    r->mesh = std::move(mesh);
    r->material = std::move(mat);
    r->castShadows = castShadows;
    return o;
}

}  // namespace

// Draws the played lane, its neighbours and the hall. The meshes and materials are made first and
// then shared by the lanes, so changing one changes it on each lane. `piece` adds a renderer and
// no collider: what the ball and pins touch comes from buildLane, and moving something here does
// not move that.
GameObject* buildLaneScenery(Engine& e, const LaneSceneryOptions& options) {
    GameObject* root = e.createObject("Alley");
    const LaneMeshes lane = laneMeshes();
    const RoomMeshes room = roomMeshes(options.neighboursEachSide);
    // The boards' coordinates are in metres; this turns them into repeats, one for every 6 m of
    // length and one for the lane's width. The 19.156 m lane shows the texture about 3.2 times
    // along.
    const Vec2 boardScale{1.0f / kTextureLength, 1.0f / kLaneWidth};
    auto boards = material("LaneBoards", {1, 1, 1, 1}, 110, 0.5f, assets::laneBoardsTexture(), boardScale);
    boards->reflectivity = 0.3f;  // an oiled lane mirrors the pins and the ball
    auto approach =
        material("Approach", {0.97f, 0.95f, 0.92f, 1}, 30, 0.12f, assets::laneBoardsTexture(), boardScale);
    auto markings = material("LaneMarkings", {0.16f, 0.09f, 0.06f, 1}, 60, 0.3f);
    auto gutters = material("Gutters", {0.20f, 0.21f, 0.24f, 1}, 40, 0.35f);
    auto trim = material("LaneTrim", {0.09f, 0.08f, 0.10f, 1}, 40, 0.3f);
    auto pit = material("Pit", {0.02f, 0.02f, 0.025f, 1}, 8, 0.02f);
    auto masking = material("Masking", {1, 1, 1, 1}, 10, 0.05f, maskingTexture(), {1, 1}, 0.55f);
    auto pinsetter = material("Pinsetter", {0.05f, 0.05f, 0.06f, 1}, 20, 0.1f);
    auto shell = material("Walls", {1, 1, 1, 1}, 10, 0.05f, wallTexture(), {0.5f, 0.5f});
    auto ceiling = material("Ceiling", {0.05f, 0.05f, 0.07f, 1}, 8, 0.0f);
    // The lamps and the neon lines glow by their own colour and light nothing else; the lane's
    // light is added by addLaneLight.
    auto lights = material("Lamps", {1.0f, 0.96f, 0.88f, 1}, 8, 0.0f, nullptr, {1, 1}, 1.0f);
    auto neon = material("Neon", {0.20f, 0.85f, 1.0f, 1}, 8, 0.0f, nullptr, {1, 1}, 1.0f);
    auto monitorBody = material("MonitorBody", {0.06f, 0.06f, 0.07f, 1}, 60, 0.4f);
    auto screen = material("MonitorScreen", {1, 1, 1, 1}, 80, 0.3f, monitorTexture(), {1, 1}, 0.9f);
    auto ballReturn = material("BallReturn", {0.16f, 0.10f, 0.30f, 1}, 70, 0.5f);

    const int n = options.neighboursEachSide;
    for (int i = -n; i <= n; ++i) {
        GameObject* l = e.createObject("Lane" + std::to_string(i), root);
        // Lane 0 is the one played on and lies on the layout's centre line. With n neighbours on
        // each side the loop makes 2n + 1 lanes.
        l->setLocalPosition({0, 0, layout::kLaneCentreZ + static_cast<float>(i) * kPitch});
        // The floor itself casts nothing: nothing lies below it.
        piece(e, l, "Boards", lane.boards, boards, {}, false);
        piece(e, l, "Approach", lane.approach, approach, {}, false);
        piece(e, l, "Markings", lane.markings, markings, {}, false);
        // Below the lane's surface: lit, but nothing there needs their shadows.
        piece(e, l, "Gutters", lane.gutters, gutters, {}, false);
        // Keeps its shadows: the cappings and kickbacks rise above the boards beside them.
        piece(e, l, "Trim", lane.trim, trim, {});
        piece(e, l, "Pit", lane.pitDark, pit, {}, false);
        piece(e, l, "Masking", lane.masking, masking, {}, false);
        piece(e, l, "Pinsetter", lane.pinsetter, pinsetter, {}, false);
        // The played lane is left without standing pins here, since the match puts its own on the
        // same spots.
        if (i != 0 && options.neighbourPins)
            for (int k = 0; k < 10; ++k) {
                Vec2 s = layout::kPinSpots[static_cast<std::size_t>(k)];
                GameObject* pin = e.createObject("StandingPin", l);
                pin->setLocalPosition({s.x, kTop, s.y});
                assets::addPinLook(e, pin);
            }
    }
    GameObject* hall = e.createObject("Hall", root);
    hall->setLocalPosition({0, 0, layout::kLaneCentreZ});
    piece(e, hall, "Shell", room.shell, shell, {}, false);
    piece(e, hall, "Ceiling", room.ceiling, ceiling, {}, false);
    piece(e, hall, "Lamps", room.lights, lights, {}, false);
    piece(e, hall, "Neon", room.neon, neon, {}, false);
    // A score monitor over every pair of lanes, a ball return between them.
    for (int i = -n; i <= n; i += 2) {
        // Halfway between lane i and lane i + 1. With one neighbour on each side, i is -1 and 1:
        // the first set stands between lanes -1 and 0, the second on the outer edge of lane 1,
        // still inside the wall.
        float z = static_cast<float>(i) * kPitch + kPitch * 0.5f;
        GameObject* mon = e.createObject("Monitor", hall);
        mon->setLocalPosition({-1.2f, kTop + 2.25f, z});
        // Tips the screen's face down towards the approach.
        mon->setLocalRotation(Quat::axisAngle({0, 0, 1}, 12));
        piece(e, mon, "Body", room.monitorBody, monitorBody, {}, false);
        piece(e, mon, "Screen", room.monitorScreen, screen, {}, false);
        GameObject* ret = piece(e, hall, "BallReturn", room.ballReturn, ballReturn, {-2.6f, kTop, z});
        const assets::BallSkin skins[] = {assets::BallSkin::Yellow, assets::BallSkin::Black,
                                          assets::BallSkin::Green};
        for (int k = 0; k < 3; ++k) {
            GameObject* b = e.createObject("ReturnBall", ret);
            // The balls are 0.27 m apart and 0.218 m across, so they do not touch. Their
            // undersides are at 0.47, 2 cm below the hood's top, so they look settled in it.
            b->setLocalPosition({-0.35f + 0.27f * static_cast<float>(k), 0.47f + layout::kBallRadius, 0});
            // i starts at -n, so adding n keeps the index from going negative, where % would give
            // a negative result. With n = 1 the first return shows yellow, black, green and the
            // second green, yellow, black.
            assets::addBallLook(e, b, skins[(k + i + n) % 3]);
        }
    }
    return root;
}

GameObject* addLaneLight(Engine& e) {
    GameObject* o = e.createObject("LaneLight");
    // From above, behind and to the right of the bowler: shadows fall forward and to the left,
    // where the bowler can see them beside the pins.
    Vec3 dir = Vec3{0.35f, -1.0f, -0.40f}.normalized();
    // The light shines along its local -z: turn -z onto `dir`.
    Vec3 from{0, 0, -1};
    // The axis is at right angles to both directions. It would vanish if `dir` lay along z, so a
    // new direction must keep some x or y in it.
    Vec3 axis = cross(from, dir);
    // Rounding can push the dot product just past 1, where acos gives no number, hence the clamp.
    // Here the product is about 0.353 and the turn about 69 degrees.
    float angle = std::acos(std::clamp(dot(from, dir), -1.0f, 1.0f)) * kRadToDeg;
    o->setRotation(Quat::axisAngle(axis, angle));
    auto* l = o->addComponent<Light>();
    l->color = {1.0f, 0.96f, 0.90f, 1};
    l->intensity = 1.05f;
    l->ambient = 0.42f;
    return o;
}

}  // namespace rv::scenes
