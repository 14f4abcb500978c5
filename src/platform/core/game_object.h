// Game objects: a name, a tag, a layer, an active flag, a transform in a parent/child hierarchy, and
// components. The engine owns every object; components and other objects refer to it by Ref.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace rv {

class Engine;

class GameObject : public Tracked {
  public:
    std::string name;
    std::string tag;
    int layer = 0;  // physics layer, for ray-cast masks

    Engine& engine() const { return *engine_; }

    // --- activity
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void setActive(bool on);
    // Removal has been requested; the object is gone at the end of the frame.
    bool removalPending() const { return removalPending_; }
    bool persistent() const { return persistent_; }

    // --- hierarchy
    GameObject* parent() const { return parent_; }
    const std::vector<GameObject*>& children() const { return children_; }
    GameObject* child(std::size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    std::size_t childCount() const { return children_.size(); }
    // Re-parents the object; with keepWorldPose the world position and rotation are unchanged.
    void setParent(GameObject* newParent, bool keepWorldPose = true);
    GameObject* root();
    // First descendant with this name (depth first), or null.
    GameObject* findChild(const std::string& childName) const;

    // --- transform
    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat q);
    void setLocalScale(Vec3 s);
    Vec3 position() const;
    Quat rotation() const;
    void setPosition(Vec3 world);
    void setRotation(Quat world);
    void setPose(Vec3 world, Quat rot);
    Mat4 localToWorld() const;
    // Rotates about an axis of the object's own frame.
    void rotateLocal(Vec3 axis, float degrees);
    // Incremented on every change of this object's own transform (not its parents').
    unsigned transformVersion() const { return transformVersion_; }

    // --- components
    template <class T, class... Args>
    T* addComponent(Args&&... args);
    template <class T>
    T* getComponent() const;
    template <class T>
    std::vector<T*> getComponents() const;
    template <class T>
    T* getComponentInParent() const;  // this object or the nearest ancestor
    template <class T>
    T* getComponentInChildren() const;  // this object or any descendant, depth first
    template <class T>
    std::vector<T*> getComponentsInChildren() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    ~GameObject() override;

  private:
    friend class Engine;
    explicit GameObject(Engine* engine) : engine_(engine) {}
    Component* attach(std::unique_ptr<Component> c);
    void markTransformChanged();

    Engine* engine_;
    bool active_ = true;
    bool removalPending_ = false;
    bool persistent_ = false;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    Vec3 localPosition_{};
    Quat localRotation_{};
    Vec3 localScale_{1, 1, 1};
    unsigned transformVersion_ = 0;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T, class... Args>
T* GameObject::addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T*>(attach(std::make_unique<T>(std::forward<Args>(args)...)));
}

template <class T>
T* GameObject::getComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->removed_) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->removed_) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::getComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (T* t = o->getComponent<T>()) return t;
    return nullptr;
}

template <class T>
T* GameObject::getComponentInChildren() const {
    if (T* t = getComponent<T>()) return t;
    for (GameObject* c : children_)
        if (T* t = c->getComponentInChildren<T>()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::getComponentsInChildren() const {
    std::vector<T*> out = getComponents<T>();
    for (GameObject* c : children_) {
        auto sub = c->getComponentsInChildren<T>();
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

}  // namespace rv
