#include "support/finger.h"

#include "lane/lane_names.h"
#include "platform/render/camera.h"
#include "scenes/lane_layout.h"

namespace rv::test {

Vec2 Finger::pixelOf(Vec3 world) const {
    Camera* cam = Camera::main(d_.engine());
    if (!cam) return {};
    Vec3 s = cam->worldToScreen(world);
    return {s.x, s.y};
}

void Finger::press(Vec2 px) {
    at_ = px;
    d_.input().pointerDown(px);
}

void Finger::moveTo(Vec2 px) {
    at_ = px;
    d_.input().pointerMove(px);
}

void Finger::lift() {
    d_.input().pointerUp(at_);
}

bool Finger::bowlFrom(float x, float z, int frames) {
    return bowlFrom(d_->findWithTag(lane_names::kBallTag), x, z, frames);
}

bool Finger::bowlFrom(GameObject* ball, float x, float z, int frames) {
    if (!ball) return false;
    Vec2 from = pixelOf(ball->position());
    Vec2 to = pixelOf({x, layout::kLaneTopY, z});
    press(from);
    d_.step();
    for (int i = 1; i <= frames; ++i) {
        float f = static_cast<float>(i) / static_cast<float>(frames);
        moveTo(from + (to - from) * f);
        d_.step();
    }
    lift();
    d_.step();
    return true;
}

}  // namespace rv::test
