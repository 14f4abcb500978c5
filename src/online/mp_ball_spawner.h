// Puts each device's own ball into the online lane when the scene starts: the master client
// creates player 1's ball, the other client player 2's, each by networked creation, so both
// devices end up with both balls and each owns one.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"

namespace rv {

class MP_BallSpawner : public Component {
  public:
    Ref<GameObject> Player_1_BallTransForm;
    Ref<GameObject> Player_2_BallTransform;
    std::string BallPrefabPlayer_1;
    std::string BallPrefabPlayer_2;

    void start() override;
};

}  // namespace rv
