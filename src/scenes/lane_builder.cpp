#include "scenes/lane_builder.h"

#include "lane/lane_names.h"
#include "lane/release_trigger.h"
#include "platform/render/camera.h"
#include "scenes/lane_layout.h"

namespace rv::scenes {

namespace {

using namespace layout;
using lane_names::kGroundTag;
using lane_names::kLaneTag;

// Material names; their contact values are in registerLaneMaterials.
constexpr const char* kLaneBed = "LaneBed";  // the one surface from the approach to the pit
constexpr const char* kApproach = "Approach";
constexpr const char* kLaneOil = "LaneOil";
constexpr const char* kLaneDry = "LaneDry";
constexpr const char* kDeck = "Deck";
constexpr const char* kGutter = "Gutter";
constexpr const char* kWall = "Wall";
constexpr const char* kPitFloor = "PitFloor";
constexpr const char* kCushion = "Cushion";

// Camera poses: home behind the ball start, forward near the pins.
constexpr Vec3 kCamHomePosition{-5.6f, 1.25f, kLaneCentreZ};
constexpr float kCamHomePitch = -12.0f;
constexpr Vec3 kCamForwardPosition{14.0f, 1.05f, kLaneCentreZ};
constexpr float kCamForwardPitch = -10.0f;
constexpr float kLookDownLane = -90.0f;  // yaw that turns the camera's -z onto +x
constexpr float kFieldOfView = 60.0f;
constexpr float kNearClip = 0.3f;
constexpr float kFarClip = 100.0f;

// Trigger volumes, as x ranges along the lane and heights above the lane top. The foul-line
// volume reaches far past the line so that a ball dragged across it in one big finger move still
// lands inside; the camera trigger sits where a ball reaches the pit about 1.3 s later.
constexpr float kFoulVolumeEndX = 8.0f;
constexpr float kCameraTriggerStartX = 9.5f;
constexpr float kCameraTriggerEndX = 10.5f;
constexpr float kPitTriggerStartX = kPitX + 0.09f;
constexpr float kTriggerTop = 0.6f;
// The deck's "Ground" floor sits this far under the lane's surface (see buildLane).
constexpr float kDeckGroundDepth = 0.01f;
constexpr float kDryMarkerDepth = 0.001f;

GameObject* slab(Engine& e, const char* name, const char* tag, const char* material, Vec3 lo, Vec3 hi,
                 bool trigger = false) {
    GameObject* o = e.createObject(name);
    o->tag = tag;
    o->setPosition((lo + hi) * 0.5f);
    auto* box = o->addComponent<BoxCollider>();
    box->size = hi - lo;
    box->isTrigger = trigger;
    box->material.name = material;
    return o;
}

GameObject* pose(Engine& e, const char* name, Vec3 p, float pitch) {
    GameObject* o = e.createObject(name);
    o->setPose(p, Quat::euler(pitch, kLookDownLane, 0));
    return o;
}

}  // namespace

void registerLaneMaterials(PhysicsSystem& ps) {
    struct Pair {
        const char* a;
        const char* b;
        float friction, restitution;
    };
    // Ball and pin values from published bowling simulations; the ball slides on the oiled front
    // of the lane and hooks up to a roll on the dry back. Pins grip the deck a little more than
    // the published 0.07: with less they slide away from a hit instead of tripping over. A ball
    // bounces off a pin at 0.735, the top of the rule test's range: lower, pocket hits at 4 and 6
    // degrees carried more than real ones. It grips a pin at 0.06 rather than the published
    // 0.09: with 0.09 a straight ball that meets the pocket left the 7 as often as the 5, where
    // real ones leave mostly the 5, the 8 or the 10 (see bench/lane_physics_report).
    const Pair pairs[] = {
        {"Ball", kApproach, 0.04f, 0.05f}, {"Ball", kLaneOil, 0.04f, 0.05f}, {"Ball", kLaneDry, 0.24f, 0.05f},
        {"Ball", kDeck, 0.2f, 0.05f},      {"Ball", kGutter, 0.15f, 0.1f},   {"Ball", kWall, 0.2f, 0.3f},
        {"Ball", kPitFloor, 0.5f, 0.1f},   {"Ball", kCushion, 0.6f, 0.05f},  {"Ball", "Pin", 0.06f, 0.735f},
        {"Pin", "Pin", 0.12f, 0.74f},      {"Pin", kDeck, 0.12f, 0.08f},     {"Pin", kLaneDry, 0.07f, 0.08f},
        {"Pin", kLaneOil, 0.07f, 0.08f},   {"Pin", kGutter, 0.2f, 0.1f},     {"Pin", kWall, 0.2f, 0.3f},
        {"Pin", kPitFloor, 0.5f, 0.1f},    {"Pin", kCushion, 0.6f, 0.05f},
    };
    for (const Pair& p : pairs)
        ps.setPairMaterial(p.a, p.b, p.friction, p.restitution);
    // The approach, the oiled front, the dry back end and the pin deck are zones of one surface.
    ps.setMaterialZones(
        kLaneBed,
        {{kApproachStartX, kApproach}, {kFoulLineX, kLaneOil}, {kOilEndX, kLaneDry}, {kDeckStartX, kDeck}});
}

LaneObjects buildLane(Engine& e) {
    if (auto* ps = e.system<PhysicsSystem>()) registerLaneMaterials(*ps);
    LaneObjects out;
    const float top = kLaneTopY;
    const float c = kLaneCentreZ;
    const float slabBottom = top - kSlabThickness;
    const float gutterTop = top - kGutterDepth;
    const float pitTop = top - kPitDepth;
    const float deepBottom = pitTop - kSlabThickness;

    // One level box carries the ball from the start of the approach to the pit: a rolling ball
    // meets no joint, so it never hops. The approach's wider sides are strips beside it.
    slab(e, "Lane", kLaneTag, kLaneBed, {kApproachStartX, slabBottom, c - kHalfLane},
         {kPitX, top, c + kHalfLane});
    slab(e, "ApproachLeft", kLaneTag, kApproach, {kApproachStartX, slabBottom, c - kApproachHalfWidth},
         {kFoulLineX, top, c - kHalfLane});
    slab(e, "ApproachRight", kLaneTag, kApproach, {kApproachStartX, slabBottom, c + kHalfLane},
         {kFoulLineX, top, c + kApproachHalfWidth});
    slab(e, "ApproachLeftEdge", kLaneTag, kApproach, {kApproachStartX, slabBottom, c - kHalfWidthWithGutters},
         {kFoulLineX, top, c - kApproachHalfWidth})
        ->layer = kIgnoreRaycastLayer;
    slab(e, "ApproachRightEdge", kLaneTag, kApproach, {kApproachStartX, slabBottom, c + kApproachHalfWidth},
         {kFoulLineX, top, c + kHalfWidthWithGutters})
        ->layer = kIgnoreRaycastLayer;
    // The dry back end is also marked by a "Lane" surface a millimetre under the bed: a rolling
    // ball touches it there (a contact begins, so a ball let go over the foul line starts its
    // rolling sound once the finger is up) but still rolls on the bed.
    slab(e, "LaneDry", kLaneTag, kLaneDry, {kOilEndX, slabBottom, c - kHalfLane},
         {kDeckStartX, top - kDryMarkerDepth, c + kHalfLane});
    // The floor a fallen pin's detector touches on the deck lies just under the lane's surface,
    // inside it: a lying pin's head reaches it, a standing pin and the ball never touch it.
    slab(e, "PinDeck", kGroundTag, kDeck, {kDeckStartX, deepBottom, c - kHalfLane},
         {kPitX, top - kDeckGroundDepth, c + kHalfLane});
    slab(e, "LeftGutter", kGroundTag, kGutter, {kFoulLineX, deepBottom, c - kHalfWidthWithGutters},
         {kPitX, gutterTop, c - kHalfLane});
    slab(e, "RightGutter", kGroundTag, kGutter, {kFoulLineX, deepBottom, c + kHalfLane},
         {kPitX, gutterTop, c + kHalfWidthWithGutters});
    const float capping = 0.05f, kick = 0.1f;
    // A pin lying across a gutter or against the kickbacks or the back wall has fallen too: they
    // are ground for its detector. No standing pin comes near them.
    // The finger's ray passes through the cappings to the gutter below, so the held ball is never
    // put inside a wall.
    slab(e, "LeftCapping", kGroundTag, kWall, {kFoulLineX, gutterTop, c - kHalfWidthWithGutters - capping},
         {kKickbackStartX, top + 0.1f, c - kHalfWidthWithGutters})
        ->layer = kIgnoreRaycastLayer;
    slab(e, "RightCapping", kGroundTag, kWall, {kFoulLineX, gutterTop, c + kHalfWidthWithGutters},
         {kKickbackStartX, top + 0.1f, c + kHalfWidthWithGutters + capping})
        ->layer = kIgnoreRaycastLayer;
    slab(e, "LeftKickback", kGroundTag, kWall, {kKickbackStartX, pitTop, c - kHalfWidthWithGutters - kick},
         {kPitBackX, top + kWallHeight, c - kHalfWidthWithGutters});
    slab(e, "RightKickback", kGroundTag, kWall, {kKickbackStartX, pitTop, c + kHalfWidthWithGutters},
         {kPitBackX, top + kWallHeight, c + kHalfWidthWithGutters + kick});
    slab(e, "PitFloor", kGroundTag, kPitFloor, {kPitX, deepBottom, c - kHalfWidthWithGutters},
         {kPitBackX, pitTop, c + kHalfWidthWithGutters});
    slab(e, "BackWall", kGroundTag, kCushion, {kPitBackX, pitTop, c - kHalfWidthWithGutters - kick},
         {kPitBackX + kSlabThickness, top + kWallHeight + 0.2f, c + kHalfWidthWithGutters + kick});
    slab(e, "Hood", "Untagged", kWall, {kKickbackStartX, top + kHoodHeight, c - kHalfWidthWithGutters - kick},
         {kPitBackX + kSlabThickness, top + kHoodHeight + 0.1f, c + kHalfWidthWithGutters + kick});

    out.foulLine =
        slab(e, "FoulLine", "Untagged", "Default", {kFoulLineX, gutterTop - 0.1f, c - kHalfWidthWithGutters},
             {kFoulVolumeEndX, top + kTriggerTop, c + kHalfWidthWithGutters}, true);
    out.foulLine->addComponent<ReleaseTrigger>();
    out.cameraTrigger = slab(e, "CameraTrigger", "Untagged", "Default",
                             {kCameraTriggerStartX, gutterTop - 0.1f, c - kHalfWidthWithGutters},
                             {kCameraTriggerEndX, top + kTriggerTop, c + kHalfWidthWithGutters}, true);
    out.pit = slab(e, "Pit", "Untagged", "Default", {kPitTriggerStartX, pitTop, c - kHalfWidthWithGutters},
                   {kPitBackX, top + kTriggerTop, c + kHalfWidthWithGutters}, true);

    out.camHome = pose(e, "CamPosition_1", kCamHomePosition, kCamHomePitch);
    out.camForward = pose(e, "CamPosition_2", kCamForwardPosition, kCamForwardPitch);
    out.camera = pose(e, "Main Camera", kCamHomePosition, kCamHomePitch);
    out.camera->tag = "MainCamera";
    auto* cam = out.camera->addComponent<Camera>();
    cam->fieldOfView = kFieldOfView;
    cam->nearClipPlane = kNearClip;
    cam->farClipPlane = kFarClip;
    return out;
}

}  // namespace rv::scenes
