/*
 * Keeps the parent/child tree and works out world poses from local ones on demand: nothing in
 * world space is cached, so these reads climb to the root. The world setters convert into the
 * parent's frame and store only local values. Changes of activity, parent or components update the
 * object first and then notify the engine.
 */
#include "platform/core/game_object.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace rv {

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void GameObject::setActive(bool on) {
    if (active_ == on) return;
    active_ = on;
    // Called after the flag is set, so activeInHierarchy already gives the new answer while the
    // engine handles the change.
    engine_->refreshActivity(this);
}

GameObject* GameObject::root() {
    GameObject* o = this;
    while (o->parent_)
        o = o->parent_;
    return o;
}

GameObject* GameObject::findChild(const std::string& childName) const {
    // Each child's whole subtree is searched before its next sibling, so a deep match under the
    // first child wins over a direct second child. The object itself is not tested.
    for (GameObject* c : children_) {
        if (c->name == childName) return c;
        if (GameObject* d = c->findChild(childName)) return d;
    }
    return nullptr;
}

void GameObject::setParent(GameObject* newParent, bool keepWorldPose) {
    if (newParent == parent_) return;
    // Walking up from the new parent also catches newParent == this. The upward loops elsewhere
    // end only because the tree has no cycles.
    for (GameObject* p = newParent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // The world pose has to be read while the old parent is still linked. World scale is not kept:
    // localScale_ stays as it was.
    Vec3 wp = position();
    Quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorldPose) setPose(wp, wr);
    markTransformChanged();
    engine_->refreshActivity(this);
}

void GameObject::markTransformChanged() {
    ++transformVersion_;
}

void GameObject::setLocalPosition(Vec3 p) {
    localPosition_ = p;
    markTransformChanged();
}

void GameObject::setLocalRotation(Quat q) {
    localRotation_ = q;
    markTransformChanged();
}

void GameObject::setLocalScale(Vec3 s) {
    localScale_ = s;
    markTransformChanged();
}

Mat4 GameObject::localToWorld() const {
    Mat4 local = Mat4::trs(localPosition_, localRotation_, localScale_);
    return parent_ ? parent_->localToWorld() * local : local;
}

Vec3 GameObject::position() const {
    return parent_ ? parent_->localToWorld().transformPoint(localPosition_) : localPosition_;
}

Quat GameObject::rotation() const {
    return parent_ ? (parent_->rotation() * localRotation_).normalized() : localRotation_;
}

void GameObject::setPosition(Vec3 world) {
    // The inverse of the parent's matrix also undoes its scale: under an unrotated parent at x =
    // 10 with scale 2, world x = 14 is stored as 2.
    localPosition_ = parent_ ? parent_->localToWorld().inverse().transformPoint(world) : world;
    markTransformChanged();
}

void GameObject::setRotation(Quat world) {
    // For unit quaternions the conjugate is the inverse, so rotation() multiplies back to the
    // requested value. With a parent turned 90 degrees about y, a world turn of 120 about y is
    // stored as 30.
    localRotation_ = parent_ ? (parent_->rotation().conjugate() * world).normalized() : world;
    markTransformChanged();
}

void GameObject::setPose(Vec3 world, Quat rot) {
    setPosition(world);
    setRotation(rot);
}

void GameObject::rotateLocal(Vec3 axis, float degrees) {
    // Multiplying on the right makes the axis local; normalizing stops rounding from building up
    // over many small turns.
    localRotation_ = (localRotation_ * Quat::axisAngle(axis, degrees)).normalized();
    markTransformChanged();
}

Component* GameObject::attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // The component knows its object and is in the list before the engine is told of it.
    raw->object_ = this;
    components_.push_back(std::move(c));
    engine_->onComponentAttached(raw);
    return raw;
}

}  // namespace rv
