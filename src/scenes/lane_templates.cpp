#include "scenes/lane_templates.h"

#include "computer_match/ball_ai_controller.h"
#include "lane/animating_text.h"
#include "lane/ball_script.h"
#include "lane/ball_sound.h"
#include "lane/lane_names.h"
#include "lane/pin_trigger.h"
#include "lane/pins_sound.h"
#include "online/ball_script_multiplayer.h"
#include "online/pin_trigger_multiplayer.h"
#include "online/pins_position_sync.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"
#include "platform/ui/widgets.h"
#include "scenes/assets.h"
#include "scenes/ball_skins.h"
#include "scenes/lane_layout.h"
#include "scenes/pin_profile.h"
#include "scenes/sound_bank.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

// --- the ball
constexpr float kBallMass = 6.5f;
// The release force acts for one 1/480 s physics step: 28700 N x step / 6.5 kg leaves the foul
// line at about 9.2 m/s; the ball skids, rolls from about 16.5 m and meets the pins at 7.4 m/s.
constexpr Vec3 kBallForce{28700.0f, 0, 0};
// A ball's heavy core keeps its moment of inertia well under a uniform sphere's 2/5 m r^2; the
// less of its speed goes into spin when it hooks up from a skid to a roll.
constexpr float kBallInertiaFactor = 0.25f;

// Tints the yellow marble into the computer ball's red.
constexpr Color kComputerBallTint{1.0f, 0.32f, 0.28f, 1};
// The computer bowler covers this fraction of the way to its target per second.
constexpr float kComputerDriftSpeed = 1.5f;

// --- the pin
// Points around each ring of the hull. A real pin is round; a side of a hull of n sides faces up
// to 180/n degrees away from the turned surface it stands for, and a ball or pin that meets it is
// pushed off along the side, not the surface. With 12 sides (15 degrees) high pocket hits
// mostly left the 4-7, where real ones leave the 7; 24 sides keep it to 7.5 degrees.
constexpr int kHullSegments = 24;
constexpr float kHullMargin = 0.002f;
constexpr float kPinAngularDrag = 0.05f;
// The fall detector: a ball around the pin's head that reaches the floor only when the pin lies.
constexpr float kDetectorHeight = 0.335f;
constexpr float kDetectorRadius = 0.06f;

// --- the announcements
constexpr float kAnnouncementSeconds = 1.6f;

// The computer's ball: a red marble, whatever skin the player chose.
MaterialRef computerBallMaterial(Engine& e) {
    struct Slot {
        MaterialRef material;
    };
    auto& slot = e.deviceValue<Slot>();
    if (!slot.material) {
        slot.material = std::make_shared<Material>(*assets::ballMaterial(e, assets::BallSkin::Yellow));
        slot.material->name = "ComputerBallMaterial";
        slot.material->color = kComputerBallTint;
    }
    return slot.material;
}

// The ball's body and sounds, without the component that controls it.
GameObject* buildBallShell(Engine& e, const char* name) {
    GameObject* ball = e.createObject(name);
    ball->tag = lane_names::kBallTag;
    // The finger's ray looks through the ball for the approach under it.
    ball->layer = kIgnoreRaycastLayer;
    auto* sphere = ball->addComponent<SphereCollider>();
    sphere->radius = layout::kBallRadius;
    sphere->material = {"Ball", 0.2f, 0.1f};
    auto* rb = ball->addComponent<RigidBody>();
    rb->mass = kBallMass;
    rb->drag = 0;
    rb->angularDrag = 0;
    rb->continuousCollision = true;
    const float inertia = kBallInertiaFactor * kBallMass * layout::kBallRadius * layout::kBallRadius;
    rb->inertiaTensor = {inertia, inertia, inertia};
    auto* source = ball->addComponent<AudioSource>();
    source->clip = sounds::clip(sounds::kBallRolling);
    return ball;
}

GameObject* buildBallBody(Engine& e, const char* name) {
    GameObject* ball = buildBallShell(e, name);
    auto* script = ball->addComponent<BallScript>();
    script->Force = kBallForce;
    script->IsAi = false;
    ball->addComponent<BallSound>()->ReleaseSound = sounds::clip(sounds::kBallRelease);
    return ball;
}

// An online ball: it wears the skin its owner chose, on both devices (player 2's with a ring when
// both chose the same). Its motion reaches the other device through the package's transform
// stream.
GameObject* buildOnlineBall(Engine& e, const char* name, BallScript_Multiplayer::WhoesBall who) {
    GameObject* ball = buildBallShell(e, name);
    ball->addComponent<net::NetworkView>();
    ball->addComponent<net::NetworkTransform>();
    auto* script = ball->addComponent<BallScript_Multiplayer>();
    script->Force = kBallForce;
    script->whoesBall = who;
    ball->addComponent<BallSound>()->ReleaseSound = sounds::clip(sounds::kBallRelease);
    assets::addBallLook(e, e.createObject("BallMesh", ball), assets::BallSkin::Yellow);
    addOnlineBallSkin(e, ball, who == BallScript_Multiplayer::Player_1);
    return ball;
}

// The player's ball wears the skin chosen in the store, and until one is chosen the skin the
// store offers first, as the menu's ball does.
GameObject* buildBall(Engine& e) {
    GameObject* ball = buildBallBody(e, "Ball");
    assets::addBallLook(e, e.createObject("BallMesh", ball), assets::BallSkin::Yellow);
    addBallSkin(e, ball, false);
    return ball;
}

// The computer's ball: the same ball with the computer bowler in place of the finger. It keeps
// its own look, so the player can tell whose ball is on the approach.
GameObject* buildComputerBall(Engine& e) {
    GameObject* ball = buildBallBody(e, "BallAI");
    GameObject* shape = e.createObject("BallMesh", ball);
    assets::addBallLook(e, shape);
    shape->getComponent<MeshRenderer>()->material = computerBallMaterial(e);
    ball->getComponent<BallScript>()->IsAi = true;
    auto* bowler = ball->addComponent<Ball_AI_Controller>();
    bowler->MoveSpeed = kComputerDriftSpeed;
    bowler->Released = false;
    return ball;
}

GameObject* buildPin(Engine& e, bool online) {
    GameObject* pinObj = e.createObject(online ? kOnlinePinTemplate : kPinTemplate);
    pinObj->tag = lane_names::kPinTag;
    auto* hull = pinObj->addComponent<ConvexHullCollider>();
    hull->points = pin::surfacePoints(kHullSegments, kHullMargin);
    hull->margin = kHullMargin;
    hull->material = {"Pin", 0.12f, 0.5f};
    auto* rb = pinObj->addComponent<RigidBody>();
    rb->mass = pin::kMass;
    rb->centerOfMass = {0, pin::kCentreOfMassHeight, 0};
    rb->inertiaTensor = pin::inertia();
    rb->angularDrag = kPinAngularDrag;
    auto* source = pinObj->addComponent<AudioSource>();
    source->clip = sounds::clip(sounds::kPinHit);
    auto* sound = pinObj->addComponent<PinsSound>();
    sound->PinHitSound = sounds::clip(sounds::kPinHit);

    assets::addPinLook(e, pinObj);

    GameObject* detector = e.createObject("FallDetector", pinObj);
    detector->setLocalPosition({0, kDetectorHeight, 0});
    auto* volume = detector->addComponent<SphereCollider>();
    volume->radius = kDetectorRadius;
    volume->isTrigger = true;
    if (online) {
        detector->addComponent<PinTrigger_Multiplayer>()->PS = sound;
        pinObj->addComponent<net::NetworkView>();
        pinObj->addComponent<pinsPositionSync>();
    } else {
        detector->addComponent<PinTrigger>()->PS = sound;
    }
    return pinObj;
}

ControllerPtr announcementAnimation() {
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "Announce";
    clip->length = kAnnouncementSeconds;
    clip->tracks.push_back(AnimationTrack::scale("", {{0.0f, {0.3f, 0.3f, 1}},
                                                      {0.35f, {1.15f, 1.15f, 1}},
                                                      {0.55f, {1, 1, 1}},
                                                      {1.1f, {1.05f, 1.05f, 1}},
                                                      {kAnnouncementSeconds, {1.4f, 1.4f, 1}}}));
    clip->tracks.push_back(
        AnimationTrack::alpha("", {{0.0f, 0.0f}, {0.15f, 1.0f}, {1.1f, 1.0f}, {kAnnouncementSeconds, 0.0f}}));
    clip->events.push_back({kAnnouncementSeconds, "DestroyAnimatingText"});
    auto ctl = std::make_shared<AnimatorController>();
    ctl->states.push_back({"Show", clip});
    return ctl;
}

GameObject* buildAnnouncement(Engine& e, const char* name, const char* words, Color color,
                              const ControllerPtr& animation) {
    GameObject* o = ui::node(e, nullptr, name, ui::Rect::at({0.5f, 0.5f}, {0, 150}, {1000, 260}));
    auto* t = o->addComponent<Text>();
    t->text = words;
    t->fontSize = 180;
    t->color = color;
    t->outline = true;
    o->addComponent<Animator>()->controller = animation;
    o->addComponent<AnimatingText>()->CheerSoundPrefab = e.findTemplate(kCheerTemplate);
    return o;
}

// "<name>'s Turn" across the middle of the lane for a moment: it fades in, stands, fades out and
// goes by itself.
constexpr float kTurnBannerSeconds = 2.0f;

ControllerPtr turnBannerAnimation() {
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "Turn";
    clip->length = kTurnBannerSeconds;
    clip->tracks.push_back(
        AnimationTrack::alpha("", {{0.0f, 0.0f}, {0.25f, 1.0f}, {1.6f, 1.0f}, {kTurnBannerSeconds, 0.0f}}));
    auto ctl = std::make_shared<AnimatorController>();
    ctl->states.push_back({"Show", clip});
    return ctl;
}

GameObject* buildTurnBanner(Engine& e, const ControllerPtr& animation) {
    GameObject* o =
        ui::node(e, nullptr, kTurnBannerTemplate, ui::Rect::at({0.5f, 0.5f}, {0, -60}, {1000, 150}));
    auto* t = o->addComponent<Text>();
    t->text = "Your Turn";
    t->fontSize = 96;
    t->color = {1, 1, 1, 1};
    t->outline = true;
    t->bestFit = true;
    o->addComponent<Animator>()->controller = animation;
    e.destroy(o, kTurnBannerSeconds);
    return o;
}

// The cheer plays its clip once and goes when the clip has played out.
GameObject* buildCheer(Engine& e) {
    GameObject* o = e.createObject("Cheer");
    auto* source = o->addComponent<AudioSource>();
    source->clip = sounds::clip(sounds::kCheer);
    source->playOnEnable = true;
    e.destroy(o, source->clip ? source->clip->lengthSeconds() : 0.0);
    return o;
}

}  // namespace

void registerLaneTemplates(Engine& e) {
    e.registerTemplate(kBallTemplate, buildBall);
    e.registerTemplate(kComputerBallTemplate, buildComputerBall);
    e.registerTemplate(kPinTemplate, [](Engine& en) { return buildPin(en, false); });
    e.registerTemplate(kOnlinePinTemplate, [](Engine& en) { return buildPin(en, true); });
    e.registerTemplate(kOnlineBallTemplate_1, [](Engine& en) {
        return buildOnlineBall(en, kOnlineBallTemplate_1, BallScript_Multiplayer::Player_1);
    });
    e.registerTemplate(kOnlineBallTemplate_2, [](Engine& en) {
        return buildOnlineBall(en, kOnlineBallTemplate_2, BallScript_Multiplayer::Player_2);
    });
    ControllerPtr banner = turnBannerAnimation();
    e.registerTemplate(kTurnBannerTemplate, [banner](Engine& en) { return buildTurnBanner(en, banner); });
    e.registerTemplate(kCheerTemplate, buildCheer);
    ControllerPtr animation = announcementAnimation();
    e.registerTemplate(kStrikeTextTemplate, [animation](Engine& en) {
        return buildAnnouncement(en, "StrikeAnimatingText", "STRIKE!", {1.0f, 0.8f, 0.1f, 1}, animation);
    });
    e.registerTemplate(kSpearTextTemplate, [animation](Engine& en) {
        return buildAnnouncement(en, "SpearAnimatingText", "SPARE!", {0.3f, 0.9f, 1.0f, 1}, animation);
    });
}

}  // namespace rv::scenes
