#include "scenes/lane_templates.h"

#include "platform/ui/widgets.h"
#include "scenes/ball_skins.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr double kAnnouncementSeconds = 1.6;

GameObject* buildBall(Engine& e) {
    GameObject* ball = e.createObject("Ball");
    ball->tag = "Ball";
    e.createObject("BallMesh", ball);
    addBallSkin(e, ball, false);
    return ball;
}

GameObject* buildPin(Engine& e) {
    GameObject* pin = e.createObject("Pin");
    pin->tag = "Pin";
    GameObject* detector = e.createObject("FallDetector", pin);
    detector->setLocalPosition({0, 0.33f, 0});
    return pin;
}

GameObject* buildAnnouncement(Engine& e, const char* name, const char* words, Color color) {
    GameObject* o = ui::node(e, nullptr, name, ui::Rect::at({0.5f, 0.5f}, {0, 150}, {1000, 260}));
    auto* t = o->addComponent<Text>();
    t->text = words;
    t->fontSize = 180;
    t->color = color;
    t->outline = true;
    e.destroy(o, kAnnouncementSeconds);
    return o;
}

}  // namespace

void registerLaneTemplates(Engine& e) {
    e.registerTemplate(kBallTemplate, buildBall);
    e.registerTemplate(kComputerBallTemplate, [](Engine& en) {
        GameObject* ball = buildBall(en);
        ball->name = "BallAI";
        return ball;
    });
    e.registerTemplate(kPinTemplate, buildPin);
    e.registerTemplate(kStrikeTextTemplate, [](Engine& en) {
        return buildAnnouncement(en, "StrikeAnimatingText", "STRIKE!", {1.0f, 0.8f, 0.1f, 1});
    });
    e.registerTemplate(kSpearTextTemplate, [](Engine& en) {
        return buildAnnouncement(en, "SpearAnimatingText", "SPARE!", {0.3f, 0.9f, 1.0f, 1});
    });
}

}  // namespace rv::scenes
