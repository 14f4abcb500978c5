/*
 * Queues pointer and key events as they arrive and applies them in order when inputPhase() runs. A
 * press picks its target through the picker, unless the UI gate claims the pixel, and later calls
 * go to that target until the press ends or is cancelled. held_ follows the finger, so it can be
 * set while target_ is empty.
 */
#include "platform/input/input.h"

#include "platform/core/engine.h"

namespace rv {

void InputSystem::pointerDown(Vec2 px) {
    queue_.push_back({Event::Down, px, {}});
}
void InputSystem::pointerMove(Vec2 px) {
    queue_.push_back({Event::Move, px, {}});
}
void InputSystem::pointerUp(Vec2 px) {
    queue_.push_back({Event::Up, px, {}});
}
void InputSystem::keyDown(const std::string& key) {
    queue_.push_back({Event::KeyDown, {}, key});
}
void InputSystem::keyUp(const std::string& key) {
    queue_.push_back({Event::KeyUp, {}, key});
}

void InputSystem::cancelPress() {
    if (!held_) return;
    GameObject* t = target_.get();
    // Cleared before the call, so a cancelPress() made from inside it finds no target. held_ stays
    // set, which keeps a new press out until the lift.
    target_.reset();
    if (t && engine_) engine_->deliverPointer(*t, 3);
}

void InputSystem::inputPhase(Engine& e) {
    keysPressed_.clear();
    pressedThisFrame_ = false;
    std::vector<Event> events;
    // Events queued by a handler during the loop land in the emptied queue and wait for the next
    // input phase.
    events.swap(queue_);
    bool releasedThisFrame = false;
    for (const Event& ev : events) {
        switch (ev.kind) {
            case Event::Down:
                position_ = ev.px;
                if (held_) break;  // a second finger is ignored
                held_ = true;
                pressedThisFrame_ = true;
                target_.reset();
                if (uiGate_ && uiGate_(ev.px)) break;
                if (picker_)
                    if (GameObject* hit = picker_(ev.px)) {
                        target_ = hit;
                        e.deliverPointer(*hit, 0);
                    }
                break;
            case Event::Move:
                position_ = ev.px;
                break;
            case Event::Up:
                position_ = ev.px;
                if (!held_) break;
                held_ = false;
                releasedThisFrame = true;
                if (GameObject* t = target_.get()) e.deliverPointer(*t, 2);
                target_.reset();
                break;
            case Event::KeyDown:
                // A repeated key down with no key up between does not count as pressed again.
                if (!keysHeld_.count(ev.key)) keysPressed_.insert(ev.key);
                keysHeld_.insert(ev.key);
                break;
            case Event::KeyUp:
                keysHeld_.erase(ev.key);
                break;
        }
    }
    if (held_ && !releasedThisFrame)
        if (GameObject* t = target_.get()) e.deliverPointer(*t, 1);
}

}  // namespace rv
