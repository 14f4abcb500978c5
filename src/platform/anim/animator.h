// Animators: a state machine with bool parameters. Components set the parameters; the animation
// system picks the state and plays its clip.
#pragma once

#include <map>
#include <string>

#include "platform/core/component.h"

namespace rv {

class Animator : public Component {
  public:
    void setBool(const std::string& name, bool value) { bools_[name] = value; }
    bool getBool(const std::string& name) const {
        auto it = bools_.find(name);
        return it != bools_.end() && it->second;
    }

  private:
    std::map<std::string, bool> bools_;
};

}  // namespace rv
