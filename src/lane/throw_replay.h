// Instant replay of the last throw. While a ball rolls down the lane, the poses of every ball and
// pin this device shows are recorded, frame by frame. Once the throw is over the "Replay" button
// appears; pressing it plays the recording again at half speed from a camera chasing the ball,
// then puts everything back. Nothing is simulated again: stand-ins with the recorded objects'
// meshes are posed from the recording while the live ball and pins are hidden.
//
// A throw is seen the same way on every device (the ball's own or its synchronised copy): a ball
// past the foul line moving down the lane faster than a finger carries one. Offline the match is
// held still while the replay plays; online it cannot be, so a new throw on the lane ends the
// replay and is recorded in its turn. A layer over the lane takes presses during the replay, so
// nobody bowls blind; its button skips the rest.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/render/mesh.h"

namespace rv {

class ThrowReplay : public Component {
  public:
    // Scene-authored.
    Ref<GameObject> ReplayButton;  // shown while a recorded throw can be replayed
    Ref<GameObject> ReplayLayer;   // over the lane while the replay plays
    float FoulLineX = 0;
    float ThrowSpeed = 3.0f;  // m/s down the lane: faster than a finger drags a ball
    double MaxSeconds = 7.0;  // of game time recorded for one throw
    double SampleSeconds = 1.0 / 60;
    double PlaybackSpeed = 0.5;
    Vec3 ChaseOffset{-2.4f, 0.55f, 0};  // from the ball
    float ChasePitch = -9.0f;           // degrees, looking down the lane
    float ChaseYaw = -90.0f;            // turns the camera's -z onto the lane's +x
    float ChaseStopX = 16.4f;           // the camera stops here and watches the pins
    bool HoldsMatch = true;             // offline: the match waits while the replay plays

    void lateUpdate() override;
    void onDestroy() override;

    void Play();
    void Skip();

    bool playing() const { return playing_; }
    bool recording() const { return recording_; }
    bool hasReplay() const { return ready_; }
    // Recorded length in game seconds; the replay lasts this over PlaybackSpeed.
    double recordedSeconds() const { return samples_.empty() ? 0 : samples_.back().t; }

    struct Pose {
        Vec3 position;
        Quat rotation;
        bool shown = false;
    };
    struct Part {
        Ref<GameObject> source;
        MeshRef mesh;
        MaterialRef material;
        Vec3 scale{1, 1, 1};
    };
    struct Sample {
        double t = 0;
        std::vector<Pose> poses;  // one per part known when the sample was taken
    };
    const std::vector<Part>& parts() const { return parts_; }
    const std::vector<Sample>& samples() const { return samples_; }
    // The stand-in of part i while the replay plays (null otherwise).
    GameObject* standIn(std::size_t i) const;

  private:
    GameObject* thrownBall();
    void startRecording(GameObject* ball);
    void record();
    void addParts(GameObject& root);
    void finishRecording();
    void showFrame(double t);
    void hideLive();
    void finish();
    void setButton(bool on);
    double timeScaleAfter();

    // Watching for a throw.
    std::vector<Ref<GameObject>> balls_;
    std::vector<Vec3> lastBallPositions_;
    double lastWatch_ = -1;

    bool recording_ = false;
    bool ready_ = false;
    Ref<GameObject> ball_;
    std::size_t ballPart_ = 0;
    double started_ = 0;
    std::vector<Part> parts_;
    std::vector<Sample> samples_;

    bool playing_ = false;
    double clock_ = 0;
    double heldTimeScale_ = 1;
    Vec3 cameraPosition_;
    Quat cameraRotation_;
    std::vector<Ref<GameObject>> standIns_;
    std::vector<Ref<MeshRenderer>> hidden_;
};

}  // namespace rv
