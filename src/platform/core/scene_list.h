// The build's scenes, addressed by build index. A scene is a function that builds its objects.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace rv {

class Engine;

class SceneList {
  public:
    using Builder = std::function<void(Engine&)>;
    void add(int buildIndex, std::string name, Builder build) {
        scenes_[buildIndex] = Entry{std::move(name), std::move(build)};
    }
    bool has(int buildIndex) const { return scenes_.count(buildIndex) != 0; }
    const std::string& name(int buildIndex) const { return scenes_.at(buildIndex).name; }
    const Builder& builder(int buildIndex) const { return scenes_.at(buildIndex).build; }
    std::size_t size() const { return scenes_.size(); }

  private:
    struct Entry {
        std::string name;
        Builder build;
    };
    std::map<int, Entry> scenes_;
};

}  // namespace rv
