// A developer's showcase of the generated look (rollvane --showcase): the alley, a rack of pins,
// the ball rolling into them on a loop, the lane light, and the lane's score sheet and buttons
// with a few rounds filled in. It has no game logic; it is here to look at.
#pragma once

#include "platform/core/engine.h"

namespace rv::scenes {

inline constexpr int kShowcaseScene = 90;

// Where the showcase camera stands; the "v" key steps through them.
enum class ShowcaseView { Bowler, PinDeck, Ball, Overhead, Count };
struct ShowcaseOptions {
    ShowcaseView view = ShowcaseView::Bowler;
};
inline ShowcaseOptions& showcaseOptions(Engine& e) {
    return e.deviceValue<ShowcaseOptions>();
}

void buildShowcase(Engine& e);

// Points `camera` (an object looking along its local -z) from `eye` at `target`.
void aim(GameObject* camera, Vec3 eye, Vec3 target);

}  // namespace rv::scenes
