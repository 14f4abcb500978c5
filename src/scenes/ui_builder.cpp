/*
 * Builds widgets in layers: a node is an object with a RectTransform, a panel is a node with an
 * Image, and buttons and input fields are panels with one more component. The Rect is copied at
 * creation, so changing it afterwards moves nothing. A landscape placement is kept beside it in a
 * separate component.
 */
#include "scenes/ui_builder.h"

namespace rv::ui {

namespace {
// Adds a RectTransform without looking for one, so it must run once per object.
RectTransform* place(GameObject* o, const Rect& r) {
    auto* rt = o->addComponent<RectTransform>();
    rt->anchorMin = r.anchorMin;
    rt->anchorMax = r.anchorMax;
    rt->position = r.position;
    rt->size = r.size;
    rt->pivot = r.pivot;
    return rt;
}
}  // namespace

GameObject* canvas(Engine& e, const std::string& name, Vec2 referenceResolution) {
    GameObject* o = e.createObject(name);
    auto* c = o->addComponent<Canvas>();
    c->referenceResolution = referenceResolution;
    c->scaling = CanvasScaling::FitTurnedReference;
    place(o, Rect::fill());
    return o;
}

GameObject* landscape(GameObject* o, const Rect& r) {
    auto* l = o->getComponent<LandscapeRect>();
    // A second call overwrites the earlier landscape placement instead of adding another
    // component.
    if (!l) l = o->addComponent<LandscapeRect>();
    l->anchorMin = r.anchorMin;
    l->anchorMax = r.anchorMax;
    l->position = r.position;
    l->size = r.size;
    l->pivot = r.pivot;
    return o;
}

GameObject* node(Engine& e, GameObject* parent, const std::string& name, const Rect& r) {
    GameObject* o = e.createObject(name, parent);
    place(o, r);
    return o;
}

GameObject* panel(Engine& e, GameObject* parent, const std::string& name, const Rect& r, Color color) {
    GameObject* o = node(e, parent, name, r);
    auto* img = o->addComponent<Image>();
    img->color = color;
    // Buttons and input fields inherit this rounding; a caller who wants square corners sets it to
    // 0 afterwards.
    img->cornerRadius = 12;
    return o;
}

Text* text(Engine& e, GameObject* parent, const std::string& name, const std::string& value, const Rect& r,
           float fontSize, Color color, TextAlign align) {
    GameObject* o = node(e, parent, name, r);
    auto* t = o->addComponent<Text>();
    t->text = value;
    t->fontSize = fontSize;
    t->color = color;
    t->align = align;
    return t;
}

Button* button(Engine& e, GameObject* parent, const std::string& name, const std::string& label,
               const Rect& r, Color color, std::function<void()> action) {
    GameObject* o = panel(e, parent, name, r, color);
    auto* b = o->addComponent<Button>();
    // An empty std::function throws when called, so a button without an action gets no listener.
    if (action) b->addListener(std::move(action));
    // The label stays on one line, shrinking if it must, with a margin at either end.
    const float margin = r.size.y * 0.2f;
    // A button 140 tall gets a margin of 28 and a font size of 63. Both come from the Rect given
    // here and are not worked out again for landscape. An empty label makes no child, so a caller
    // who means to set the text later must pass at least a space.
    if (!label.empty())
        text(e, o, name + "Label", label, Rect{{0, 0}, {1, 1}, {0, 0}, {-2 * margin, 0}}, r.size.y * 0.45f)
            ->bestFit = true;
    return b;
}

InputField* inputField(Engine& e, GameObject* parent, const std::string& name, const std::string& placeholder,
                       const Rect& r) {
    GameObject* o = panel(e, parent, name, r, {1, 1, 1, 0.95f});
    auto* f = o->addComponent<InputField>();
    f->placeholder = placeholder;
    return f;
}

}  // namespace rv::ui
