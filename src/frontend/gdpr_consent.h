// The consent scene's controller: asks once whether ads may be personalised, stores the answer,
// then creates the ads manager and moves on to the next scene. Once answered, every start passes
// straight through.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/core/template.h"

namespace rv {

inline constexpr const char* kGdprKey = "GDPR";
// The stored "GDPR" value that means the question has been answered.
inline constexpr int kGdprAnswered = 3;

class GDPRConsent : public Component {
  public:
    const Template* adsManager = nullptr;
    Ref<GameObject> gdprMenu;
    // Development switch: erase every stored preference each time the scene starts.
    bool resetAll = false;

    void start() override;

    // Moves on if the question has been answered, else shows the consent panel.
    void InitializationGDPR();
    // Stores the answer (sent as the "npa" extra: 1 asks for non-personalised ads) and moves on.
    void SetGdprConsentValue(int val);
};

}  // namespace rv
