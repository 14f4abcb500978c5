// Whole throws and games on the real lane with real physics, played only through the virtual
// finger: which pins fall comes from the simulation, and the flow counts them through the pins'
// own detectors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lane/frame_scoring.h"
#include "lane/lane_names.h"
#include "lane/pin_trigger.h"
#include "scenes/lane_layout.h"
#include "support/lane_play.h"

namespace rv {
namespace {

using test::Device;
using test::LanePlay;
using test::ThrowRecord;

// The rule the two-bowler flows rely on: camera trigger to pit in less than 2.3 s.
constexpr double kCameraToPitLimit = 2.3;
// A ball over the lane's bed never sinks below the height at which it rests on it.
constexpr float kRestingHeight = layout::kLaneTopY + layout::kBallRadius;

constexpr float kCentre = 0.0f;
constexpr float kPocket = 0.06f;  // right of the head pin, into the 1-3 pocket
constexpr float kLeftGutter = -0.64f;
constexpr float kRightGutter = 0.64f;
constexpr float kReleaseX = -1.0f;

void expectSoundThrow(const ThrowRecord& r) {
    EXPECT_LT(r.pitEntry - r.cameraEntry, kCameraToPitLimit);
    EXPECT_GT(r.cameraEntry, r.released);
    EXPECT_GE(r.lowestOverLane, kRestingHeight - 0.003f);
    EXPECT_GT(r.topSpeed, 7.0f);
    EXPECT_LT(r.topSpeed, 9.5f);
}

TEST(LaneGame, ACompleteGamePlayedByTheFingerScoresWhatTheDetectorsCounted) {
    Device d;
    LanePlay play(d);
    GameManager& gm = play.gm();
    // First throws of the ten rounds; second and third throws go at the centre.
    const float firsts[] = {kPocket,      kCentre, kLeftGutter, 0.3f,    kPocket,
                            kRightGutter, -0.25f,  kCentre,     kPocket, kPocket};
    int rackCount = 0;
    int throws = 0;
    ThrowRecord previous;
    while (!gm.gameover && throws < 24) {
        SCOPED_TRACE(testing::Message() << "round " << gm.Round_Number << " throw " << gm.Frame_Number);
        const bool freshRack = gm.Frame_Number == 1 || (gm.Round_Number == kLastRound && gm.Reset);
        const float offset = gm.Frame_Number == 1 ? firsts[gm.Round_Number] : kCentre;
        ThrowRecord r;
        // The pins the first throw left standing are still there, standing, for the second.
        const bool secondOnRack = gm.Frame_Number == 2 && gm.Round_Number < kLastRound;
        int kept = -1;
        play.atRelease([&] {
            kept = 0;
            for (auto& pin : previous.standingAfter)
                kept += pin && LanePlay::upright(*pin);
        });
        ASSERT_TRUE(play.bowl(kReleaseX, LanePlay::laneZ(offset), &r));
        if (secondOnRack) {
            EXPECT_EQ(kept, static_cast<int>(previous.standingAfter.size()));
            EXPECT_LE(static_cast<int>(previous.standingAfter.size()), kAllPins - previous.pinsCounted);
        }
        previous = r;
        ++throws;
        expectSoundThrow(r);
        if (freshRack) rackCount = 0;
        rackCount += r.pinsCounted;
        EXPECT_LE(rackCount, kAllPins);  // no pin counts twice
        if (freshRack && (offset == kLeftGutter || offset == kRightGutter)) {
            EXPECT_EQ(r.pinsCounted, 0);
        }
        if (freshRack && offset == kCentre) {
            EXPECT_GE(r.pinsCounted, 1);  // the head pin, at least
        }
    }
    EXPECT_TRUE(gm.gameover);
    EXPECT_GE(throws, 12);
    int sum = 0;
    for (const RoundUI& row : gm.ScoreTable->Table)
        sum += std::stoi(row.RoundTotalText->text);
    EXPECT_EQ(std::to_string(sum), gm.ScoreTable->GrandTotalScore->text);
    EXPECT_EQ(gm.Player_1_TotalScore, sum);
    EXPECT_EQ(gm.Player_1_TotalScore, scoring::sumOfTotals(gm.rounds));
}

TEST(LaneGame, IdenticalInputsGiveIdenticalPinfall) {
    struct Run {
        std::vector<int> counts;
        std::vector<float> poses;
    };
    auto play = [] {
        Device d;
        LanePlay lane(d);
        Run run;
        for (float offset : {kPocket, kCentre, 0.2f}) {
            ThrowRecord r;
            EXPECT_TRUE(lane.bowl(kReleaseX, LanePlay::laneZ(offset), &r));
            run.counts.push_back(r.pinsCounted);
        }
        for (GameObject* p : d->findAllWithTag(lane_names::kPinTag)) {
            Vec3 v = p->position();
            Quat q = p->rotation();
            run.poses.insert(run.poses.end(), {v.x, v.y, v.z, q.w, q.x, q.y, q.z});
        }
        return run;
    };
    Run a = play(), b = play();
    EXPECT_EQ(a.counts, b.counts);
    ASSERT_EQ(a.poses.size(), b.poses.size());
    EXPECT_EQ(std::memcmp(a.poses.data(), b.poses.data(), a.poses.size() * sizeof(float)), 0);
}

TEST(LaneGame, PocketHitsCarryMostPinsAndSomeAreStrikes) {
    int eightOrMore = 0, strikes = 0, shots = 0;
    for (float offset = 0.02f; offset < 0.105f; offset += 0.01f) {
        Device d;
        LanePlay play(d);
        ThrowRecord r;
        ASSERT_TRUE(play.bowl(kReleaseX, LanePlay::laneZ(offset), &r));
        expectSoundThrow(r);
        EXPECT_GT(r.speedAtDeck, 6.0f);  // sliding, then rolling, it meets the pins at 6-8 m/s
        EXPECT_LT(r.speedAtDeck, 8.0f);
        ++shots;
        eightOrMore += r.pinsCounted >= 8;
        strikes += r.pinsCounted == kAllPins;
    }
    EXPECT_GT(eightOrMore * 2, shots) << eightOrMore << " of " << shots;
    EXPECT_GE(strikes, 1);
}

TEST(LaneGame, EveryBallAcrossTheApproachReachesThePitWithinTheTimingRule) {
    Device d;
    LanePlay play(d);
    double worst = 0;
    int i = 0;
    // From one edge of the approach to the other.
    const float edge = layout::kApproachHalfWidth - 0.005f;
    for (float offset = -edge; offset <= edge + 1e-3f; offset += edge / 5, ++i) {
        SCOPED_TRACE(offset);
        ThrowRecord r;
        const float x = i % 2 ? -0.5f : -2.5f;
        ASSERT_TRUE(play.bowl(x, LanePlay::laneZ(offset), &r));
        expectSoundThrow(r);
        worst = std::max(worst, r.pitEntry - r.cameraEntry);
    }
    RecordProperty("worst_camera_to_pit_ms", static_cast<int>(worst * 1000));
}

}  // namespace
}  // namespace rv
