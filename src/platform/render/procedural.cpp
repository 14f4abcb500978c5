/*
 * Builds triangle meshes from a few measurements. Box and plane are put together from flat quads
 * by MeshBuilder, which can also merge whole transformed meshes; cylinder and lathe turn a profile
 * around the y axis; sphere and disc fill their vertex arrays directly. Triangles wind
 * counterclockwise as seen from the side their normals point to, and angles run from +x towards
 * -z, so a change to either must be matched in the other. Round shapes repeat their first column
 * of vertices at the end.
 */
#include "platform/render/procedural.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rv::procedural {

namespace {

// Indices are 32 bits wide and the cast drops higher bits, so one mesh must stay below 2^32
// vertices.
std::uint32_t idx(std::size_t i) {
    return static_cast<std::uint32_t>(i);
}

// Dots n with m[0], m[1] and m[2] of the inverse, leaving translation out. For a scale of (2, 1,
// 1) the normal direction (1, 1, 0) becomes (0.5, 1, 0) before it is brought back to unit length.
Vec3 transformNormal(const Mat4& inverse, Vec3 n) {
    // The inverse transpose keeps normals perpendicular under non-uniform scale.
    const auto& m = inverse.m;
    Vec3 r{m[0][0] * n.x + m[0][1] * n.y + m[0][2] * n.z, m[1][0] * n.x + m[1][1] * n.y + m[1][2] * n.z,
           m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z};
    return r.normalized();
}

// Only the sign matters to the caller: a scale of (-1, 1, 1) gives -1, a mirror, while two negated
// axes give +1, a plain rotation.
float determinant3(const Mat4& t) {
    const auto& m = t.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
           m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]) +
           m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
}

struct Ring {
    float radius, height;
    Vec2 normal;  // (outward, up) in the profile plane
};

// Adds segments + 1 vertices, not segments: the last lies where the first does but has u = 1
// instead of 0. Sharing one vertex would squeeze the whole texture backwards into the last strip.
// Callers rely on this count as their stride.
void appendRing(Mesh& m, const Ring& ring, int segments, float v) {
    for (int j = 0; j <= segments; ++j) {
        float u = static_cast<float>(j) / static_cast<float>(segments);
        float phi = u * 2.0f * kPi;
        float c = std::cos(phi), s = std::sin(phi);
        m.positions.push_back({ring.radius * c, ring.height, -ring.radius * s});
        m.normals.push_back(Vec3{ring.normal.x * c, ring.normal.y, -ring.normal.x * s}.normalized());
        m.uvs.push_back({u, v});
    }
}

// A cap has its own rim vertices because its normal is straight up or down, unlike that of the
// wall it closes. The triangles fan out from the centre vertex, and a downward cap swaps two
// corners to keep its front outside.
void appendCap(Mesh& m, float radius, float height, bool up, int segments) {
    std::size_t centre = m.positions.size();
    Vec3 n{0, up ? 1.0f : -1.0f, 0};
    m.positions.push_back({0, height, 0});
    m.normals.push_back(n);
    m.uvs.push_back({0.5f, 0.5f});
    for (int j = 0; j <= segments; ++j) {
        float phi = static_cast<float>(j) / static_cast<float>(segments) * 2.0f * kPi;
        float c = std::cos(phi), s = std::sin(phi);
        m.positions.push_back({radius * c, height, -radius * s});
        m.normals.push_back(n);
        m.uvs.push_back({0.5f + 0.5f * c, 0.5f - 0.5f * s});
    }
    for (int j = 0; j < segments; ++j) {
        std::uint32_t a = idx(centre + 1 + static_cast<std::size_t>(j)), b = a + 1;
        if (up)
            m.indices.insert(m.indices.end(), {idx(centre), a, b});
        else
            m.indices.insert(m.indices.end(), {idx(centre), b, a});
    }
}

// Fewer than two points or three segments gives an empty mesh. The profile should run from bottom
// to top: a rising step (0, 1) has the normal (1, 0), outward, while a falling one turns normals
// and winding inward.
Mesh latheImpl(std::span<const ProfilePoint> profile, int segments, float creaseDegrees, bool caps) {
    Mesh m;
    if (profile.size() < 2 || segments < 3) return m;
    const std::size_t n = profile.size();
    std::vector<Vec2> segNormal(n - 1), segDir(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        Vec2 d{profile[k + 1].radius - profile[k].radius, profile[k + 1].height - profile[k].height};
        float len = std::sqrt(d.x * d.x + d.y * d.y);
        // Two equal neighbouring points have no direction, so they count as a vertical step
        // instead of dividing by zero.
        d = len > 0 ? d * (1.0f / len) : Vec2{0, 1};
        segDir[k] = d;
        segNormal[k] = {d.y, -d.x};
    }
    const float cosCrease = std::cos(creaseDegrees * kDegToRad);
    // Rings along the profile; a crease gives two rings at one point, one per side.
    std::vector<Ring> rings;
    for (std::size_t k = 0; k < n; ++k) {
        const ProfilePoint& p = profile[k];
        if (k == 0 || k == n - 1) {
            Vec2 nrm = segNormal[k == 0 ? 0 : n - 2];
            if (p.radius <= 0) nrm = {0, k == 0 ? -1.0f : 1.0f};  // a pole faces along the axis
            rings.push_back({p.radius, p.height, nrm});
            continue;
        }
        Vec2 a = segDir[k - 1], b = segDir[k];
        // Compares the cosine of the bend with that of the limit. With 50 degrees (0.643), a 45
        // degree bend (0.707) shares one averaged normal, while a right angle (0) splits into two
        // rings.
        if (a.x * b.x + a.y * b.y >= cosCrease) {
            Vec2 s = segNormal[k - 1] + segNormal[k];
            float l = std::sqrt(s.x * s.x + s.y * s.y);
            rings.push_back({p.radius, p.height, l > 0 ? s * (1.0f / l) : segNormal[k]});
        } else {
            rings.push_back({p.radius, p.height, segNormal[k - 1]});
            rings.push_back({p.radius, p.height, segNormal[k]});
        }
    }
    float hMin = profile.front().height, hMax = profile.back().height;
    float span = hMax > hMin ? hMax - hMin : 1.0f;
    const std::size_t stride = static_cast<std::size_t>(segments) + 1;
    // The texture's v runs from 1 at the first height to 0 at the last: for heights 1 to 3, a ring
    // at 1.5 gets 0.75.
    for (const Ring& r : rings)
        appendRing(m, r, segments, 1.0f - (r.height - hMin) / span);
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
        const Ring& lo = rings[i];
        const Ring& hi = rings[i + 1];
        // Exact comparison works because both rings of a crease copy the same profile point.
        // Repeated profile points are skipped here too.
        if (lo.radius == hi.radius && lo.height == hi.height) continue;  // the two sides of a crease
        for (int j = 0; j < segments; ++j) {
            std::uint32_t a0 = idx(i * stride + static_cast<std::size_t>(j)), a1 = a0 + 1;
            std::uint32_t b0 = idx((i + 1) * stride + static_cast<std::size_t>(j)), b1 = b0 + 1;
            // At a pole a whole ring shrinks to one point, so one triangle of each quad would have
            // no area and is left out.
            if (lo.radius > 0) m.indices.insert(m.indices.end(), {a0, a1, b1});
            if (hi.radius > 0) m.indices.insert(m.indices.end(), {a0, b1, b0});
        }
    }
    if (caps && profile.front().radius > 0) appendCap(m, profile.front().radius, hMin, false, segments);
    if (caps && profile.back().radius > 0) appendCap(m, profile.back().radius, hMax, true, segments);
    return m;
}

}  // namespace

// Appends a transformed copy of m, shifting its indices past the vertices already present.
// Vertices without a normal get straight up, those without texture coordinates get the default,
// and leftover indices that make no full triangle are dropped.
MeshBuilder& MeshBuilder::add(const Mesh& m, const Mat4& transform) {
    const std::size_t base = mesh_.positions.size();
    const Mat4 inverse = transform.inverse();
    const bool mirrored = determinant3(transform) < 0;
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        mesh_.positions.push_back(transform.transformPoint(m.positions[i]));
        mesh_.normals.push_back(i < m.normals.size() ? transformNormal(inverse, m.normals[i])
                                                     : Vec3{0, 1, 0});
        mesh_.uvs.push_back(i < m.uvs.size() ? m.uvs[i] : Vec2{});
    }
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        std::uint32_t a = m.indices[t] + idx(base), b = m.indices[t + 1] + idx(base),
                      c = m.indices[t + 2] + idx(base);
        if (mirrored) std::swap(b, c);  // a mirror turns the winding inside out
        mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
    }
    return *this;
}

// Corners go counterclockwise as seen from the front. The normal comes from a, b and c alone and
// the split runs from a to c, so the four should be coplanar and convex. Vertices are never shared
// with other faces, which keeps edges hard.
MeshBuilder& MeshBuilder::quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec2 uvA, Vec2 uvB, Vec2 uvC, Vec2 uvD) {
    Vec3 n = cross(b - a, c - a).normalized();
    std::uint32_t base = idx(mesh_.positions.size());
    mesh_.positions.insert(mesh_.positions.end(), {a, b, c, d});
    mesh_.normals.insert(mesh_.normals.end(), {n, n, n, n});
    mesh_.uvs.insert(mesh_.uvs.end(), {uvA, uvB, uvC, uvD});
    mesh_.indices.insert(mesh_.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    return *this;
}

MeshBuilder& MeshBuilder::triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 uvA, Vec2 uvB, Vec2 uvC) {
    Vec3 n = cross(b - a, c - a).normalized();
    std::uint32_t base = idx(mesh_.positions.size());
    mesh_.positions.insert(mesh_.positions.end(), {a, b, c});
    mesh_.normals.insert(mesh_.normals.end(), {n, n, n});
    mesh_.uvs.insert(mesh_.uvs.end(), {uvA, uvB, uvC});
    mesh_.indices.insert(mesh_.indices.end(), {base, base + 1, base + 2});
    return *this;
}

// Rows run from the top pole down, with slices + 1 vertices in each. Too small counts are raised
// to 3 slices and 2 stacks.
Mesh sphere(float radius, int slices, int stacks) {
    Mesh m;
    m.name = "sphere";
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 2);
    for (int i = 0; i <= stacks; ++i) {
        float v = static_cast<float>(i) / static_cast<float>(stacks);
        float theta = v * kPi;
        for (int j = 0; j <= slices; ++j) {
            float u = static_cast<float>(j) / static_cast<float>(slices);
            float phi = u * 2.0f * kPi;
            Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
            m.positions.push_back(n * radius);
            m.normals.push_back(n);
            m.uvs.push_back({u, v});
        }
    }
    const std::uint32_t row = idx(static_cast<std::size_t>(slices) + 1);
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            std::uint32_t a = idx(static_cast<std::size_t>(i) * row + static_cast<std::size_t>(j));
            std::uint32_t b = a + row, c = b + 1, d = a + 1;
            // In the bottom row b and c meet at the pole, and in the top row a and d do, so each
            // of these rows gets one triangle per slice.
            if (i != stacks - 1) m.indices.insert(m.indices.end(), {a, b, c});
            if (i != 0) m.indices.insert(m.indices.end(), {a, c, d});
        }
    return m;
}

Mesh box(Vec3 size, bool inward) {
    struct Face {
        Vec3 n, u, v;
        float hu, hv, hn;
    };
    const Vec3 h = size * 0.5f;
    // In each face u cross v equals n, which makes p0, p1, p2, p3 counterclockwise from outside.
    // Breaking this would turn the face inside out.
    const Face faces[] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, h.z, h.y, h.x}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.z, h.y, h.x},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, h.x, h.z, h.y}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, h.x, h.z, h.y},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},
    };
    MeshBuilder b("box");
    for (const Face& f : faces) {
        Vec3 c = f.n * f.hn;
        Vec3 p0 = c - f.u * f.hu - f.v * f.hv, p1 = c + f.u * f.hu - f.v * f.hv;
        Vec3 p2 = c + f.u * f.hu + f.v * f.hv, p3 = c - f.u * f.hu + f.v * f.hv;
        // Texture coordinates are in units of length, so textures repeat instead of stretching: a
        // box of (2, 4, 6) has 6 by 4 on its x faces.
        float w = 2 * f.hu, hh = 2 * f.hv;
        if (inward)
            b.quad(p1, p0, p3, p2, {w, hh}, {0, hh}, {0, 0}, {w, 0});
        else
            b.quad(p0, p1, p2, p3, {0, hh}, {w, hh}, {w, 0}, {0, 0});
    }
    return b.build();
}

Mesh plane(float sizeX, float sizeZ) {
    float hx = sizeX * 0.5f, hz = sizeZ * 0.5f;
    MeshBuilder b("plane");
    b.quad({-hx, 0, hz}, {hx, 0, hz}, {hx, 0, -hz}, {-hx, 0, -hz}, {0, sizeZ}, {sizeX, sizeZ}, {sizeX, 0},
           {0, 0});
    return b.build();
}

Mesh disc(float radius, int segments) {
    Mesh m;
    m.name = "disc";
    appendCap(m, radius, 0, true, std::max(segments, 3));
    // Rescales the cap's 0..1 coordinates to units of length, as on a plane: with radius 2 they
    // span 0..4, the centre at (2, 2).
    for (Vec2& uv : m.uvs)
        uv = {(uv.x - 0.5f) * 2 * radius + radius, (uv.y - 0.5f) * 2 * radius + radius};
    return m;
}

// Centred on the origin. The two-point profile has no inner point, so the crease angle has no
// effect; the sharp rims come from the caps' separate vertices.
Mesh cylinder(float radius, float height, int segments, bool open) {
    const ProfilePoint profile[] = {{radius, -height * 0.5f}, {radius, height * 0.5f}};
    Mesh m = latheImpl(profile, std::max(segments, 3), 50.0f, !open);
    m.name = "cylinder";
    return m;
}

Mesh lathe(std::span<const ProfilePoint> profile, int segments, float creaseDegrees) {
    Mesh m = latheImpl(profile, segments, creaseDegrees, true);
    m.name = "lathe";
    return m;
}

Bounds bounds(const Mesh& m) {
    Bounds b;
    if (m.positions.empty()) return b;
    // Starting from a real vertex, not zero, keeps the origin out of the bounds of a mesh that
    // lies away from it.
    b.min = b.max = m.positions.front();
    for (Vec3 p : m.positions) {
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

}  // namespace rv::procedural
