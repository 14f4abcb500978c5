// Avatars: the menu's avatar display (picture of the stored avatar, refreshed every half second,
// and the player's name), the chooser's buttons, and the avatar images beside the score sheets
// of the lanes: the single-player and computer lanes show stored choices, the online lane the
// "Avatar_ID" each player published in the room.
//
// An avatar ID is 1-based: ID n shows picture n-1 of the ordered list that every avatar component
// is authored with, so one ID means the same picture everywhere.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/core/timed_sequence.h"
#include "platform/ui/widgets.h"

namespace rv {

inline constexpr const char* kSelectedAvatarKey = "SelectedAvatar";

class AvatarManager : public Component {
  public:
    static constexpr double kRefreshSeconds = 0.5;

    std::vector<SpriteRef> avatars;
    Ref<GameObject> SelectAvatar_Panel;
    Ref<Image> img;
    Ref<Text> PlayerNameText;
    int SelectedAvatar = 0;  // the stored ID - 1, as last refreshed

    void start() override;

    // Writes the stored "PlayerNickName" into the name label (the empty text when absent): when
    // the display starts, and again whenever the name is stored.
    void ShowPlayerName();
    // Shows the picture of the stored avatar ID; an ID out of range leaves the image as it is.
    void DisplayAvatar();
    void SelectNewAvatar();

  private:
    Sequence RefreshAvatar();
};

class AvatarButton : public Component {
  public:
    int Avater_ID = 1;
    Ref<Button> btn;

    void start() override;
    // Stores this button's ID and closes the chooser (the object two levels up: the panel, whose
    // container holds the buttons).
    void Select_Avatar();
};

class GamePlayAvatar_SP : public Component {
  public:
    std::vector<SpriteRef> Avatars;
    bool IsAI = false;
    Ref<Image> img;
    int SelectedAvatar = 0;

    void start() override;
};

// Beside a score sheet of the online lane: player 1 (the master client) or player 2. Both devices
// show the same picture beside the same sheet.
class GamePlayAvatar_MP : public Component {
  public:
    static constexpr const char* kAvatarProperty = "Avatar_ID";

    std::vector<SpriteRef> Avatars;
    bool IsPlayer_1 = false;
    bool IsAI = false;
    Ref<Image> img;
    int SelectedAvatar_P1 = -1;
    int SelectedAvatar_P2 = -1;

    void start() override;
    void SetMP_Avatars();
};

}  // namespace rv
