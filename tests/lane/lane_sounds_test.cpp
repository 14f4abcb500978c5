// One real throw with the sound setting on and off: which sounds the device started, and when.
#include <gtest/gtest.h>

#include "frontend/sound_setting.h"
#include "scenes/sound_bank.h"
#include "support/lane_play.h"

namespace rv {
namespace {

double firstStart(const AudioSystem& a, const char* clip) {
    for (const SoundEvent& ev : a.history())
        if (ev.kind != SoundEvent::Stop && ev.clip == clip) return ev.time;
    return -1;
}

TEST(LaneSounds, AThrowPlaysReleaseRollingPinHitsAndTheResetOnlyWithSoundOn) {
    for (int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        test::DeviceOptions o;
        o.soundOn = false;
        test::Device d(o);
        d->prefs().setInt(kSoundVolumeKey, setting);
        test::LanePlay play(d);
        test::ThrowRecord rec;
        ASSERT_TRUE(play.bowl(-1.2f, test::LanePlay::laneZ(0.06f), &rec));
        ASSERT_GT(rec.pinsCounted, 0);
        d.run(4);  // the next reset renews the pins after a first throw only if it was a strike
        const AudioSystem& a = d.audio();
        if (setting != 1) {
            for (const SoundEvent& ev : a.history())
                EXPECT_EQ(ev.kind, SoundEvent::Stop) << ev.clip;
            continue;
        }
        const double release = firstStart(a, sounds::kBallRelease);
        const double rolling = firstStart(a, sounds::kBallRolling);
        const double pinHit = firstStart(a, sounds::kPinHit);
        EXPECT_NEAR(release, rec.released, 0.05) << "at the release";
        EXPECT_GE(rolling, release) << "on the next contact with the lane";
        EXPECT_LT(rolling, release + 0.5);
        EXPECT_GT(pinHit, rolling) << "when the first pin falls";
        EXPECT_LT(pinHit, rec.pitEntry + 0.5);
        EXPECT_EQ(a.countStarted(sounds::kPinHit), static_cast<std::size_t>(rec.pinsCounted));
        EXPECT_GE(a.countStarted(sounds::kRoundReset), 1u) << "the first full set";
    }
}

}  // namespace
}  // namespace rv
