/*
 * Builds the camera's matrices and converts between screen pixels and world points. Both
 * conversions use the object's pose, field of view and screen size directly, without the matrices
 * or clip planes, so they must stay each other's inverse.
 */
#include "platform/render/camera.h"

#include "platform/core/game_object.h"

namespace rv {

Camera* Camera::main(Engine& e) {
    for (Camera* c : e.findObjectsOfType<Camera>())
        if (c->isActiveAndEnabled()) return c;
    return nullptr;
}

Vec2 Camera::screenSize() const {
    return screenOf(engine()).pixels;
}

float Camera::aspect() const {
    Vec2 s = screenSize();
    return s.y > 0 ? s.x / s.y : 1.0f;
}

Mat4 Camera::view() const {
    const GameObject& o = gameObject();
    // Unit scale keeps the object's own scale from stretching the view.
    Mat4 world = Mat4::trs(o.position(), o.rotation(), {1, 1, 1});
    return world.inverse();
}

Mat4 Camera::projection() const {
    return Mat4::perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Vec3 Camera::screenToWorld(Vec3 p) const {
    Vec2 s = screenSize();
    float ndcX = 2.0f * p.x / s.x - 1.0f;
    float ndcY = 1.0f - 2.0f * p.y / s.y;
    // The point on the ray through the pixel whose distance along the view axis is `depth`.
    float tanHalf = std::tan(fieldOfView * kDegToRad * 0.5f);
    // At 1280 by 720, pixel (640, 360) gives zero x and y, so the point lies p.z straight ahead.
    Vec3 local{ndcX * tanHalf * aspect() * p.z, ndcY * tanHalf * p.z, -p.z};
    const GameObject& o = gameObject();
    return o.position() + o.rotation().rotate(local);
}

Vec3 Camera::worldToScreen(Vec3 w) const {
    const GameObject& o = gameObject();
    Vec3 local = o.rotation().conjugate().rotate(w - o.position());
    float depth = -local.z;
    Vec2 s = screenSize();
    float tanHalf = std::tan(fieldOfView * kDegToRad * 0.5f);
    // Avoids dividing by zero. Points behind the camera still get coordinates, with negative
    // depth.
    if (depth == 0) return {0, 0, 0};
    float ndcX = local.x / (depth * tanHalf * aspect());
    float ndcY = local.y / (depth * tanHalf);
    return {(ndcX + 1.0f) * 0.5f * s.x, (1.0f - ndcY) * 0.5f * s.y, depth};
}

}  // namespace rv
