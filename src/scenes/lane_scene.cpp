/*
 * Creates the objects a lane scene needs whatever its mode, wires them together and returns them
 * in one LaneScene for the caller to finish. The order follows the wiring: the level manager comes
 * before the UI that takes it, and the lane, the UI and the sheet animator come before the camera
 * trigger and the replay that point at them.
 */
#include "scenes/lane_scene.h"

#include "lane/move_camera_trigger.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_scenery.h"
#include "scenes/sound_bank.h"

namespace rv::scenes {

LaneScene buildLaneScene(Engine& e, const std::string& controllerName) {
    LaneScene s;
    e.setScenePace(FramePace::Moving);
    s.controller = e.createObject(controllerName);
    s.resetSource = s.controller->addComponent<AudioSource>();
    s.resetSource->clip = sounds::clip(sounds::kRoundReset);
    s.level = s.controller->addComponent<LevelManager>();

    s.lane = buildLane(e);
    buildLaneScenery(e);
    addLaneLight(e);

    s.pinSpots = e.createObject("PinsSpawnParent");
    for (int i = 0; i < 10; ++i) {
        GameObject* spot = e.createObject("PinSpot" + std::to_string(i + 1), s.pinSpots);
        // pinSpot gives scene coordinates, so these local positions are right only while the
        // parent stays at the origin.
        spot->setLocalPosition(layout::pinSpot(i));
    }
    s.ballSpawn = e.createObject("BallSpawnPoint");
    s.ballSpawn->setPosition(layout::kBallSpawnPoint);

    s.ui = buildLaneUi(e, s.level);
    s.sheetAnimator = s.ui.sheetArea->addComponent<Animator>();
    s.sheetAnimator->controller = sheetAreaAnimation();

    auto* camTrigger = s.lane.cameraTrigger->addComponent<MoveCameraTrigger>();
    camTrigger->CamPosition_1 = s.lane.camHome;
    camTrigger->CamPosition_2 = s.lane.camForward;
    camTrigger->FrameAnimator = s.sheetAnimator;

    s.replay = e.createObject("ThrowReplay")->addComponent<ThrowReplay>();
    s.replay->FoulLineX = layout::kFoulLineX;
    s.replay->ReplayButton = s.ui.replayButton;
    s.replay->ReplayLayer = s.ui.replayLayer;
    // The listeners copy this pointer; a reference to `s` would dangle once the function returns.
    ThrowReplay* replay = s.replay;
    s.ui.replayButton->getComponent<Button>()->addListener([replay] { replay->Play(); });
    s.ui.replaySkip->addListener([replay] { replay->Skip(); });
    return s;
}

}  // namespace rv::scenes
