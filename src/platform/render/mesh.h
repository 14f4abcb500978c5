// What the renderer draws: meshes (CPU-side geometry, uploaded once), textures, materials, and
// the components that put them in a scene (MeshRenderer, Light). A material is shared by every
// renderer that holds it: changing it changes them all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rv {

struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;  // triangles
    std::size_t triangleCount() const { return indices.size() / 3; }
};
using MeshRef = std::shared_ptr<const Mesh>;

// RGBA8 pixels, row 0 at the top; colour textures hold sRGB values.
struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool srgb = true;
    bool repeat = true;
};
using TextureRef = std::shared_ptr<const Texture>;

struct Material {
    std::string name;
    Color color{1, 1, 1, 1};  // sRGB, multiplied with the texture
    TextureRef texture;
    float shininess = 32.0f;
    float specular = 0.3f;
    Vec2 textureScale{1, 1};
    float emissive = 0;  // 0 lit by the light; 1 shows its own colour in any light (lamps, screens)
    // A flat, level surface that mirrors what stands on it (a polished lane), 0..1. One mirror
    // height per frame: the top of the first such surface in view.
    float reflectivity = 0;
};
using MaterialRef = std::shared_ptr<Material>;

class MeshRenderer : public Component {
  public:
    MeshRef mesh;
    MaterialRef material;
    bool castShadows = true;
    bool receiveShadows = true;
    // A coarser copy of `mesh`, drawn when the object is farther than lowDetailDistance metres
    // from the camera, and always for its shadow. None: `mesh` everywhere.
    MeshRef lowDetailMesh;
    float lowDetailDistance = 0;
};

class Light : public Component {
  public:
    // A directional light shining along its object's local -z.
    Color color{1, 0.97f, 0.92f, 1};
    float intensity = 1.0f;
    float ambient = 0.25f;
    bool castShadows = true;
};

}  // namespace rv
