/*
 * Turns the canvases' object trees into a flat list of screen rectangles in drawing order.
 * layoutUi() picks the outermost active canvases, sorts them, and walks each tree with parents
 * before children, working in reference pixels with y up and converting to screen pixels with y
 * down as each element is stored. pressTargetAt() reads that list backwards, so the order made
 * here also decides who gets a press.
 */
#include "platform/ui/ui_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rv {

namespace {

// A rectangle in a canvas's reference pixels, y up.
struct RefRect {
    float x0, y0, x1, y1;
};

// In a 1000x500 parent with both anchors and the pivot at 0.5, size 200x100 and position (0, 50),
// the pivot lands at (500, 300) and the rectangle spans 400..600 by 250..350. Size adds to the
// anchor span: anchors 0 and 1 with size -20 give a width of 980.
template <class T>
RefRect place(const T& t, const RefRect& parent) {
    float pw = parent.x1 - parent.x0, ph = parent.y1 - parent.y0;
    float ax0 = parent.x0 + t.anchorMin.x * pw, ay0 = parent.y0 + t.anchorMin.y * ph;
    float ax1 = parent.x0 + t.anchorMax.x * pw, ay1 = parent.y0 + t.anchorMax.y * ph;
    float w = (ax1 - ax0) + t.size.x, h = (ay1 - ay0) + t.size.y;
    // The pivot sits `position` away from its own point of the anchor rectangle.
    float px = ax0 + (ax1 - ax0) * t.pivot.x + t.position.x;
    float py = ay0 + (ay1 - ay0) * t.pivot.y + t.position.y;
    float x0 = px - w * t.pivot.x, y0 = py - h * t.pivot.y;
    return {x0, y0, x0 + w, y0 + h};
}

template <class T>
T* live(const GameObject& o) {
    T* c = o.getComponent<T>();
    return c && c->isActiveAndEnabled() ? c : nullptr;
}

struct Pass {
    float scale;
    float screenH;
    bool landscape;
};

// An enabled LandscapeRect replaces the RectTransform on a wide screen. An object with neither
// fills its parent's rectangle.
RefRect placeObject(const GameObject& o, const RefRect& parent, bool landscape) {
    if (landscape)
        if (const LandscapeRect* l = o.getComponent<LandscapeRect>(); l && l->enabled())
            return place(*l, parent);
    const RectTransform* t = o.getComponent<RectTransform>();
    return t ? place(*t, parent) : parent;
}

void walk(GameObject& o, const RefRect& parent, const Pass& pass, std::vector<UiElement>& out) {
    // Returning here leaves out the whole subtree, not just this object.
    if (!o.activeSelf() || o.removalPending()) return;
    RefRect r = placeObject(o, parent, pass.landscape);
    const float scale = pass.scale, screenH = pass.screenH;
    UiElement e;
    e.object = &o;
    // Flips y: the top edge is measured down from the screen's height. With scale 2 and height
    // 1000, y 250..350 becomes a top of 300 and a height of 200.
    e.rect = {r.x0 * scale, screenH - r.y1 * scale, (r.x1 - r.x0) * scale, (r.y1 - r.y0) * scale};
    e.scale = scale;
    e.image = live<Image>(o);
    e.text = live<Text>(o);
    e.button = live<Button>(o);
    e.field = live<InputField>(o);
    out.push_back(e);
    for (GameObject* c : o.children())
        walk(*c, r, pass, out);
}

// A canvas inside another is laid out by the outer one's walk; treating it as a root too would
// list its elements twice.
bool underCanvas(const GameObject& o) {
    for (const GameObject* p = o.parent(); p; p = p->parent())
        if (p->getComponent<Canvas>()) return true;
    return false;
}

}  // namespace

float canvasScale(const Canvas& c, Vec2 screen) {
    Vec2 ref = c.referenceResolution;
    if (ref.x <= 0 || ref.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1.0f;
    if (c.scaling == CanvasScaling::FitTurnedReference) {
        // Turns the reference to the screen's orientation: 1080x1920 on a 1920x1080 screen is
        // taken as 1920x1080 and gives scale 1.
        if ((screen.x > screen.y) != (ref.x > ref.y)) std::swap(ref.x, ref.y);
        return std::min(screen.x / ref.x, screen.y / ref.y);
    }
    float m = std::clamp(c.matchWidthOrHeight, 0.0f, 1.0f);
    // Blends the two ratios as logarithms, so doubling and halving cancel out: ratios 2 and 0.5
    // with m 0.5 give 1, where a plain average would give 1.25.
    float lw = std::log2(screen.x / ref.x), lh = std::log2(screen.y / ref.y);
    return std::exp2(lw + (lh - lw) * m);
}

std::vector<UiElement> layoutUi(const Engine& e, Vec2 screen) {
    std::vector<Canvas*> roots;
    for (Canvas* c : e.findObjectsOfType<Canvas>())
        if (c->isActiveAndEnabled() && !underCanvas(c->gameObject())) roots.push_back(c);
    // Stable, so canvases with equal sortOrder keep the order in which they were found.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
    std::vector<UiElement> out;
    for (Canvas* c : roots) {
        float s = canvasScale(*c, screen);
        RefRect whole{0, 0, screen.x / s, screen.y / s};
        GameObject& root = c->gameObject();
        // The canvas itself is the screen, whatever its own RectTransform says.
        UiElement e0;
        e0.object = &root;
        e0.rect = {0, 0, screen.x, screen.y};
        e0.scale = s;
        e0.image = live<Image>(root);
        e0.text = live<Text>(root);
        e0.button = live<Button>(root);
        e0.field = live<InputField>(root);
        out.push_back(e0);
        const Pass pass{s, screen.y, screen.x > screen.y};
        for (GameObject* child : root.children())
            walk(*child, whole, pass, out);
    }
    return out;
}

// Searches from the last drawn element to the first, so the topmost taker wins; plain text lets
// the press through to what lies below. The result points into layout and is valid only while that
// vector is alive and unchanged.
const UiElement* pressTargetAt(const std::vector<UiElement>& layout, Vec2 px) {
    for (auto it = layout.rbegin(); it != layout.rend(); ++it) {
        const UiElement& e = *it;
        bool takes = e.button || e.field || (e.image && e.image->raycastTarget);
        if (takes && e.rect.contains(px)) return &e;
    }
    return nullptr;
}

}  // namespace rv
