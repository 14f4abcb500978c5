// Object templates: named builders of object trees with their authored values. Spawning one
// places a copy; networked creation finds templates by name.
#pragma once

#include <functional>
#include <string>

namespace rv {

class Engine;
class GameObject;

struct Template {
    using Builder = std::function<GameObject*(Engine&)>;
    std::string name;
    Builder build;
};

}  // namespace rv
