/*
 * Checks generated meshes by arithmetic alone, with no window or drawing. One helper sums a mesh's
 * signed volume and the other tests its arrays, winding and normals, so a shape that is inside out
 * shows up both as a negative volume and as faces opposing their normals. The tests run these over
 * single shapes, a lathed profile and a merged mesh, comparing the results with volumes and
 * extents worked out by hand.
 */
#include "platform/render/procedural.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rv {
namespace {

using namespace procedural;

// Signed volume by the divergence theorem: positive for a closed mesh wound outwards.
double volume(const Mesh& m) {
    double v = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
             c = m.positions[m.indices[t + 2]];
        // Each triangle adds the signed tetrahedron it spans with the origin; on a closed mesh the
        // parts outside cancel, so the origin need not lie inside.
        v += dot(a, cross(b, c)) / 6.0;
    }
    return v;
}

// Every triangle faces the way its vertices' normals say; indices and normals are sound.
void expectWellFormed(const Mesh& m, const std::string& what) {
    // A failed ASSERT leaves this function at once, so the loops below index only arrays of
    // matching size.
    ASSERT_EQ(m.normals.size(), m.positions.size()) << what;
    ASSERT_EQ(m.uvs.size(), m.positions.size()) << what;
    ASSERT_EQ(m.indices.size() % 3, 0u) << what;
    int against = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(m.indices[t + k], m.positions.size()) << what;
        Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
             c = m.positions[m.indices[t + 2]];
        Vec3 face = cross(b - a, c - a);
        Vec3 n = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
        // The cross product of a sliver is nearly zero and its direction is noise, so such
        // triangles are not judged.
        if (face.lengthSquared() > 1e-14f && dot(face, n) <= 0) ++against;
    }
    EXPECT_EQ(against, 0) << what;
    for (Vec3 n : m.normals)
        EXPECT_NEAR(n.length(), 1.0f, 1e-4) << what;
}

TEST(Procedural, ClosedShapesAreWoundOutwardsWithTheRightVolume) {
    const ProfilePoint vase[] = {{0.2f, 0}, {0.3f, 0.5f}, {0.1f, 1.0f}, {0, 1.2f}};
    struct Case {
        std::string what;
        Mesh mesh;
        double volume;
        double tolerance;  // relative
    } cases[] = {
        {"sphere", sphere(0.5f, 64, 48), 4.0 / 3.0 * kPi * 0.125, 0.01},
        {"box", box({1, 2, 3}), 6.0, 1e-5},
        {"cylinder", cylinder(0.5f, 2, 64), kPi * 0.25 * 2, 0.01},
        // A vase: cone frusta 0-0.5 and 0.5-1.0 with a cone on top, bottom capped.
        {"lathe", lathe(vase, 128),
         kPi / 3 * (0.5 * (0.04 + 0.06 + 0.09) + 0.5 * (0.09 + 0.03 + 0.01) + 0.2 * 0.01), 0.01},
    };
    for (auto& c : cases) {
        expectWellFormed(c.mesh, c.what);
        // The margin scales with the volume: 6.0 * 1e-5 = 0.00006 for the box, but about 0.005 for
        // the sphere, whose flat facets only approximate the curve.
        EXPECT_NEAR(volume(c.mesh), c.volume, c.volume * c.tolerance) << c.what;
    }
    // A box turned inside out encloses the same room with the opposite sign.
    EXPECT_NEAR(volume(box({1, 2, 3}, true)), -6.0, 1e-4);
}

TEST(Procedural, ALatheFollowsItsProfile) {
    const ProfilePoint profile[] = {{0.05f, 0}, {0.12f, 0.1f}, {0.04f, 0.25f}, {0.06f, 0.35f}, {0, 0.38f}};
    Mesh m = lathe(profile, 32);
    for (const ProfilePoint& p : profile) {
        // Stays 0 if no vertex lies at this height, which fails for every point but the tip, whose
        // radius is 0.
        float widest = 0;
        for (Vec3 v : m.positions)
            if (std::abs(v.y - p.height) < 1e-5f) widest = std::max(widest, std::sqrt(v.x * v.x + v.z * v.z));
        EXPECT_NEAR(widest, p.radius, 1e-4) << "at height " << p.height;
    }
    Bounds b = bounds(m);
    EXPECT_NEAR(b.min.y, 0, 1e-6);
    EXPECT_NEAR(b.max.y, 0.38f, 1e-6);
    EXPECT_NEAR(b.max.x, 0.12f, 1e-4);
}

TEST(Procedural, MergedShapesKeepTheirOrientationUnderAnyTransform) {
    MeshBuilder b("parts");
    b.add(box({1, 1, 1}), Mat4::translation({2, 0, 0}));
    b.add(sphere(0.5f, 32, 24), Mat4::trs({-2, 0, 0}, Quat::axisAngle({0, 1, 0}, 30), {1, 2, 0.5f}));
    b.add(box({1, 1, 1}), Mat4::scaling({-1, 1, 1}) * Mat4::translation({0, 3, 0}));  // mirrored
    Mesh m = b.build();
    expectWellFormed(m, "merged");
    // Volume scales by the product of the scale factors, here 1, while rotation and translation
    // leave it alone.
    const double sphereVolume = 4.0 / 3.0 * kPi * 0.125 * (1 * 2 * 0.5);
    // About 2.52 in all; if the mirrored box kept its flipped winding it would count as -1 and
    // leave about 0.52.
    EXPECT_NEAR(volume(m), 1.0 + sphereVolume + 1.0, 0.02);
    Bounds bb = bounds(m);
    EXPECT_NEAR(bb.max.x, 2.5f, 1e-5);
    EXPECT_NEAR(bb.max.y, 3.5f, 1e-5);
    EXPECT_NEAR(bb.min.y, -1.0f, 1e-3);  // the sphere stretched to 2 m tall
}

}  // namespace
}  // namespace rv
