// Generic shapes built by code: sphere, box, plane, disc, cylinder, and a lathe that turns a
// profile about the y axis. Every function returns a Mesh with unit normals and texture
// coordinates; the MeshBuilder merges shapes (each with its own transform) into one mesh, so
// static scenery with one material costs one draw call.
//
// Texture coordinates: flat shapes (box, plane, disc) use metres, so a material's textureScale
// is "repeats per metre"; round shapes (sphere, cylinder, lathe) run 0..1 around (u) and from
// top to bottom (v).
#pragma once

#include <span>
#include <string>

#include "platform/core/math.h"
#include "platform/render/mesh.h"

namespace rv::procedural {

// A point of a lathe profile: distance from the axis and height, in metres.
struct ProfilePoint {
    float radius;
    float height;
};

class MeshBuilder {
  public:
    explicit MeshBuilder(std::string name = {}) { mesh_.name = std::move(name); }
    // Appends `m` transformed by `transform` (normals follow, also under non-uniform scale).
    MeshBuilder& add(const Mesh& m, const Mat4& transform = Mat4::identity());
    // A flat quad a-b-c-d (counter-clockwise seen from the front) with its own uvs.
    MeshBuilder& quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec2 uvA, Vec2 uvB, Vec2 uvC, Vec2 uvD);
    MeshBuilder& triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 uvA = {}, Vec2 uvB = {}, Vec2 uvC = {});
    std::size_t vertexCount() const { return mesh_.positions.size(); }
    Mesh build() const { return mesh_; }
    MeshRef share() const { return std::make_shared<const Mesh>(mesh_); }

  private:
    Mesh mesh_;
};

// Centred on the origin; `slices` around y, `stacks` from pole to pole.
Mesh sphere(float radius, int slices = 48, int stacks = 32);
// Centred on the origin, faces pointing outwards (or inwards with `inward`, for a room).
Mesh box(Vec3 size, bool inward = false);
// In the x-z plane facing +y, centred on the origin.
Mesh plane(float sizeX, float sizeZ);
// In the x-z plane facing +y.
Mesh disc(float radius, int segments = 32);
// Axis along y, centred on the origin, with end caps unless `open`.
Mesh cylinder(float radius, float height, int segments = 32, bool open = false);
// Turns `profile` (heights rising) about the y axis. Ends with a radius above zero get flat caps.
// Normals are smooth along the profile except where it turns sharper than `creaseDegrees`.
Mesh lathe(std::span<const ProfilePoint> profile, int segments = 32, float creaseDegrees = 50.0f);

// World-space bounds of a mesh's positions.
struct Bounds {
    Vec3 min{0, 0, 0};
    Vec3 max{0, 0, 0};
};
Bounds bounds(const Mesh& m);

}  // namespace rv::procedural
