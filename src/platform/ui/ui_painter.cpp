// [SECTION] context and fonts
// [SECTION] pictures
// [SECTION] text
// [SECTION] drawing a layout
#include "platform/ui/ui_painter.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/render/gl.h"
#include "platform/render/window.h"
#include "platform/ui/text_fit.h"
#include "platform/ui/widgets.h"

namespace rv {

namespace {

// Baked sizes in pixels; text is drawn from the nearest larger one, scaled down, so it stays
// sharp at any window size. Big sizes carry ASCII only to keep the atlas small.
constexpr float kFontSizes[] = {14, 20, 28, 40, 56, 80, 128};
// The comparison against this is strict, so size 56 still carries the Latin-1 range and only 80
// and 128 are cut down to ASCII.
constexpr float kLatinOnlyAbove = 56;
// With the ellipsis, which the game's own texts use ("Reconnecting…").
const ImWchar kLatin1[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};
// Ranges are inclusive first/last pairs ended by a zero. ImGui keeps the pointer until the atlas
// is built, so these arrays need static lifetime.
const ImWchar kAscii[] = {0x0020, 0x007E, 0x2026, 0x2026, 0};

constexpr Color kFieldInk{0.10f, 0.10f, 0.12f, 1};
constexpr Color kPlaceholderInk{0.45f, 0.45f, 0.50f, 1};
// Multiplied into the image's own colour: an opaque white picture comes out light grey at half
// opacity.
constexpr Color kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};
constexpr float kFieldPadding = 0.25f;  // of the field's height, on the left and right

// Clamps before scaling, because a channel outside 0..1 would spill into its neighbours when the
// four bytes are packed. 0.5 becomes 127.5 and rounds to 128.
ImU32 toU32(Color c) {
    auto b = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

// Multiplies channel by channel, alpha included, so a tint of 1 leaves a channel as it is.
Color tint(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// The whole file, or nothing when it cannot be read.
std::vector<char> readAll(const std::string& path) {
    std::vector<char> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// A texture uploaded for a sprite. The weak pointer does not keep the sprite alive; it only tells
// when it has gone. An id of 0 marks a sprite whose pixels could not be used.
struct SpriteTexture {
    std::weak_ptr<const Sprite> owner;
    GLuint id = 0;
};

}  // namespace

// ---------------------------------------------------------------- [SECTION] context and fonts

struct UiPainter::Impl {
    Window* window = nullptr;
    ImGuiContext* context = nullptr;
    std::vector<ImFont*> fonts;  // parallel to kFontSizes (all the built-in font when falling back)
    std::vector<float> sizes;
    // Keyed by address, which a new sprite may reuse after an old one is freed; the entry's weak
    // owner tells the two apart.
    std::unordered_map<const Sprite*, SpriteTexture> sprites;
    // Counts submits, to time the texture sweep.
    std::int64_t frames = 0;
    // Framebuffer pixels per window point. prepare() sets it before any text is measured, as the
    // choice of baked font depends on it.
    float fbScale = 1;
    // The font file, once for every size (the atlas only reads it).
    std::vector<char> fontData;
    bool atlasPixelsDropped = false;

    // Picks the first baked size that is at least `px`, relying on ascending order: 30 takes the
    // 40 font. Above the largest, the last font is used and scaled up, so 200 takes 128. `px` is
    // in framebuffer pixels, not window points.
    ImFont* fontFor(float px, float& baked) const {
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (sizes[i] >= px || i + 1 == fonts.size()) {
                baked = sizes[i];
                return fonts[i];
            }
        // Reached only when no font is loaded at all; callers check for the null.
        baked = 13;
        return nullptr;
    }

    // ------------------------------------------------------------ [SECTION] pictures

    ImTextureID texture(const SpriteRef& s) {
        // Finds the sprite's texture or uploads it on first use. Pixels are read once, so later
        // frames only look up the id. Creating or deleting a texture needs the painter's GL
        // context to be current.
        const Sprite* key = s.get();
        auto it = sprites.find(key);
        if (it != sprites.end()) {
            if (!it->second.owner.expired())
                return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second.id));
            // The sprite that owned this entry is gone and another now lives at its address, so
            // the old picture must not be shown for it.
            if (it->second.id) glDeleteTextures(1, &it->second.id);
            sprites.erase(it);
        }
        // The entry is stored before the pixels are checked. A sprite with a bad size or byte
        // count is therefore remembered with id 0, and later calls return null from the cache.
        SpriteTexture& t = sprites[key];
        t.owner = s;
        if (s->width <= 0 || s->height <= 0 ||
            s->rgba.size() != static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height) * 4)
            return nullptr;
        glGenTextures(1, &t.id);
        glBindTexture(GL_TEXTURE_2D, t.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // UI pictures blend in the encoded (sRGB) space the UI is composed in, so no decoding.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s->width, s->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     s->rgba.data());
        // Mipmaps keep pictures drawn well below their own size from shimmering; the minifying
        // filter set next needs them.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Without clamping, linear filtering would blend the opposite edge into the picture's
        // border.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
    }

    // Frees textures whose sprites are gone. texture() replaces a stale entry only when a new
    // sprite has the same address, so the others would otherwise stay until the painter is
    // destroyed.
    void sweepSprites() {
        for (auto it = sprites.begin(); it != sprites.end();) {
            if (it->second.owner.expired()) {
                if (it->second.id) glDeleteTextures(1, &it->second.id);
                it = sprites.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ------------------------------------------------------------ [SECTION] text

    // Width of one line at `px`, measured with the font that draws that size.
    float lineWidth(const std::string& line, float px) const {
        // The font is chosen by framebuffer size but the width is measured at `px` window points,
        // as text() does, so measured and drawn widths agree.
        float baked = 13;
        ImFont* font = fontFor(px * fbScale, baked);
        return font ? font->CalcTextSizeA(px, FLT_MAX, 0, line.data(), line.data() + line.size()).x : 0;
    }

    // Draws `s` in the rectangle, broken into lines at '\n' and where a word would overflow,
    // each line aligned, the block centred vertically.
    void text(ImDrawList* dl, const std::string& shown, ImVec2 min, ImVec2 max, float px, TextAlign align,
              Color color, bool outline, bool bestFit = false, float minPx = 0) {
        if (shown.empty() || px <= 0.5f) return;
        std::string fitted;
        if (bestFit) {
            // Fitting measures through lineWidth(), which picks the font anew for each size tried.
            FittedText f = fitText(shown, px, max.x - min.x, max.y - min.y, minPx,
                                   [this](const std::string& l, float p) { return lineWidth(l, p); });
            px = f.px;
            fitted = std::move(f.text);
        }
        // The lines below point into this string, so it must stay unchanged until they are drawn.
        const std::string& s = bestFit ? fitted : shown;
        // Checked again because fitting may have shrunk the size.
        if (px <= 0.5f) return;
        float baked = 13;
        ImFont* font = fontFor(px * fbScale, baked);
        if (!font) return;
        const float width = max.x - min.x;
        // The word-wrap call takes a factor relative to the baked size, not a size in points.
        const float scale = px / font->FontSize;
        struct Line {
            const char* b;
            const char* e;
        };
        // All lines are collected before drawing, since the vertical centring needs their number.
        std::vector<Line> lines;
        const char* p = s.data();
        const char* end = s.data() + s.size();
        // The `<=` lets text that ends in '\n' produce a last empty line: "a\n" counts as two
        // lines when the block is centred.
        while (p <= end) {
            const char* nl = std::find(p, end, '\n');
            const char* q = p;
            // The body runs at least once, so an empty line between two breaks still takes up its
            // height.
            do {
                const char* brk = nl;
                if (width > 0 && font->CalcTextSizeA(px, FLT_MAX, 0, q, nl).x > width)
                    brk = font->CalcWordWrapPositionA(scale, q, nl, width);
                if (brk == q) brk = q + 1 <= nl ? q + 1 : nl;  // a word wider than the box goes alone
                const char* lineEnd = brk;
                // Trailing spaces are dropped so that centred and right-aligned lines are placed
                // by their visible part.
                while (lineEnd > q && lineEnd[-1] == ' ')
                    --lineEnd;
                lines.push_back({q, lineEnd});
                q = brk;
                // The spaces at a wrap point are swallowed, so the next line does not start
                // indented.
                while (q < nl && *q == ' ')
                    ++q;
            } while (q < nl);
            if (nl == end) break;
            p = nl + 1;
        }
        // Lines are exactly `px` apart. Two lines at 20 in a box 100 high take 40 and start 30
        // below its top; a block taller than the box sticks out equally above and below.
        const float total = static_cast<float>(lines.size()) * px;
        float y = min.y + (max.y - min.y - total) * 0.5f;
        const ImU32 ink = toU32(color);
        // The outline's opacity follows the text's, so both fade together.
        const ImU32 dark = toU32({0, 0, 0, color.a * 0.85f});
        // Outline thickness is 6% of the size but at least one point: 2.4 at size 40, 1 at size
        // 10.
        const float o = std::max(1.0f, px * 0.06f);
        for (const Line& l : lines) {
            float w = font->CalcTextSizeA(px, FLT_MAX, 0, l.b, l.e).x;
            float x = align == TextAlign::Left    ? min.x
                      : align == TextAlign::Right ? max.x - w
                                                  : min.x + (width - w) * 0.5f;
            if (outline) {
                // The outline is eight dark copies shifted around the line; the inked copy must
                // come after them to lie on top.
                const float d[8][2] = {{-o, 0}, {o, 0}, {0, -o}, {0, o}, {-o, -o}, {o, o}, {-o, o}, {o, -o}};
                for (auto& k : d)
                    dl->AddText(font, px, {x + k[0], y + k[1]}, dark, l.b, l.e);
            }
            dl->AddText(font, px, {x, y}, ink, l.b, l.e);
            y += px;
        }
    }
};

// Creates the private ImGui context, starts both backends on the window's GL context and loads
// every font size. The caller's ImGui context is current again on return.
UiPainter::UiPainter(Window& window, Log& log, const std::string& fontPath)
    : impl_(std::make_unique<Impl>()) {
    impl_->window = &window;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl_->context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no files of ImGui's own
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    // The backends are set up against the window's GL context, so it has to be current first.
    window.makeCurrent();
    ImGui_ImplSDL2_InitForOpenGL(window.sdl(), window.glContext());
    ImGui_ImplOpenGL3_Init("#version 300 es");

    impl_->fontData = readAll(fontPath);
    if (!impl_->fontData.empty()) {
        for (float size : kFontSizes) {
            ImFontConfig cfg;
            // Large sizes skip horizontal oversampling, which would double the width of their
            // glyphs in the atlas.
            cfg.OversampleH = size >= 40 ? 1 : 2;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            // All sizes share one buffer owned by Impl. Were the atlas to own it, it would free
            // the same memory once per size. The buffer must outlive the atlas.
            cfg.FontDataOwnedByAtlas = false;
            ImFont* f = io.Fonts->AddFontFromMemoryTTF(impl_->fontData.data(),
                                                       static_cast<int>(impl_->fontData.size()), size, &cfg,
                                                       size > kLatinOnlyAbove ? kAscii : kLatin1);
            // One failed size is enough to stop: the count then differs from kFontSizes and the
            // fallback below replaces the whole set.
            if (!f) break;
            impl_->fonts.push_back(f);
            impl_->sizes.push_back(size);
        }
    }
    if (impl_->fonts.size() != std::size(kFontSizes)) {
        // Drops any sizes that did load, so the stored font pointers must be replaced right after.
        io.Fonts->Clear();
        impl_->fonts.assign(1, io.Fonts->AddFontDefault());
        impl_->sizes.assign(1, 13.0f);
        builtInFont_ = true;
        log.write("UI font " + fontPath + " cannot be read; drawing text with Dear ImGui's built-in font");
    }
    io.Fonts->Build();
    ImGui::SetCurrentContext(previous);
}

// Teardown order matters: GL objects go first with the window's context current, then the renderer
// backend, the SDL backend and last the ImGui context they both live in. The font buffer is freed
// after this body, when impl_ is destroyed.
UiPainter::~UiPainter() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->window->makeCurrent();
    for (auto& [k, t] : impl_->sprites)
        if (t.id) glDeleteTextures(1, &t.id);
    ImGui::SetCurrentContext(impl_->context);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(impl_->context);
    // If this painter's own context was the current one, putting it back would leave ImGui
    // pointing at a destroyed context.
    ImGui::SetCurrentContext(previous == impl_->context ? nullptr : previous);
}

// ---------------------------------------------------------------- [SECTION] drawing a layout

int UiPainter::draw(const std::vector<UiElement>& layout, Vec2 screen, const State& state) {
    prepare(layout, screen, state);
    return submit();
}

// Turns the layout into ImGui draw lists, in layout order so that later elements cover earlier
// ones, then hashes the result. It may upload fonts and sprite textures, so GL must be usable here
// even though nothing is drawn. The draw lists stay in the context for submit().
std::uint64_t UiPainter::prepare(const std::vector<UiElement>& layout, Vec2 screen, const State& state) {
    Impl& m = *impl_;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m.context);
    ImGui_ImplOpenGL3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (!m.atlasPixelsDropped) {
        // The backend has the font atlas on the GPU now; its CPU copies (megabytes) are not read again.
        io.Fonts->ClearTexData();
        m.atlasPixelsDropped = true;
    }
    // Refreshes DisplaySize from the window, so the scale must be worked out after this call.
    ImGui_ImplSDL2_NewFrame();
    // Layout is in framebuffer pixels; ImGui draws in window points.
    m.fbScale = io.DisplaySize.x > 0 ? screen.x / io.DisplaySize.x : 1.0f;
    // A screen width of zero would otherwise make the factor below infinite.
    if (m.fbScale <= 0) m.fbScale = 1;
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // Converts framebuffer pixels to points: a 1600-pixel screen in an 800-point window has
    // fbScale 2, so x = 300 becomes 150.
    const float k = 1.0f / m.fbScale;
    auto pt = [&](float x, float y) { return ImVec2{x * k, y * k}; };

    for (const UiElement& e : layout) {
        ImVec2 min = pt(e.rect.x, e.rect.y), max = pt(e.rect.right(), e.rect.bottom());
        if (e.image) {
            Color c = e.image->color;
            if (Button* b = e.button ? e.button : e.object->getComponent<Button>()) {
                // Disabled takes precedence over pressed. The pressed tint also needs the pointer
                // inside this image, so dragging off it restores the normal colour while the press
                // is still held.
                if (!b->interactable)
                    c = tint(c, kDisabledTint);
                else if (b == state.pressed && e.rect.contains(state.pointer))
                    c = tint(c, b->pressedTint);
            }
            // From reference pixels to screen pixels to points: radius 20 at canvas scale 0.5 and
            // fbScale 2 gives 5.
            float radius = e.image->cornerRadius * e.scale * k;
            if (e.image->sprite) {
                ImTextureID tex = m.texture(e.image->sprite);
                ImVec2 a = min, z = max;
                // Shrinks the picture's box to the sprite's shape and centres it. A square sprite
                // in a 200 by 100 box becomes 100 wide with 50 free on each side; in a 100 by 200
                // box the space is left above and below.
                if (e.image->preserveAspect && e.image->sprite->height > 0) {
                    float aspect = static_cast<float>(e.image->sprite->width) /
                                   static_cast<float>(e.image->sprite->height);
                    float w = z.x - a.x, h = z.y - a.y;
                    if (w / h > aspect) {
                        float nw = h * aspect;
                        a.x += (w - nw) * 0.5f;
                        z.x = a.x + nw;
                    } else {
                        float nh = w / aspect;
                        a.y += (h - nh) * 0.5f;
                        z.y = a.y + nh;
                    }
                }
                // A sprite with unusable pixels draws nothing; the plain rectangle is only for
                // images without a sprite.
                if (tex) dl->AddImageRounded(tex, a, z, {0, 0}, {1, 1}, toU32(c), radius);
            } else if (c.a > 0) {
                dl->AddRectFilled(min, max, toU32(c), radius);
            }
        }
        if (e.text)
            m.text(dl, e.text->text, min, max, e.text->fontSize * e.scale * k, e.text->align, e.text->color,
                   e.text->outline, e.text->bestFit, e.text->minFontSize * e.scale * k);
        if (e.field) {
            const InputField& f = *e.field;
            float h = max.y - min.y;
            float pad = h * kFieldPadding;
            ImVec2 a{min.x + pad, min.y}, z{max.x - pad, max.y};
            // A field's text size follows its height, not any font size of its own.
            float px = h * 0.5f;
            dl->PushClipRect(min, max, true);
            bool empty = f.text.empty();
            // One line, always: text wider than the field shows its end, where the caret is.
            const float room = z.x - a.x - 4;
            // Byte offset of the first character shown. It advances until the rest fits; the 4
            // points held back leave space for the caret and keep the shown tail narrower than the
            // box, so text() has no need to wrap it.
            std::size_t from = 0;
            while (!empty && from < f.text.size() && m.lineWidth(f.text.substr(from), px) > room) {
                // Steps over UTF-8 continuation bytes (10xxxxxx), so a two-byte character such as
                // "é" is dropped whole.
                do {
                    ++from;
                } while (from < f.text.size() && (static_cast<unsigned char>(f.text[from]) & 0xC0) == 0x80);
            }
            const std::string shown = empty ? f.placeholder : f.text.substr(from);
            m.text(dl, shown, a, z, px, TextAlign::Left, empty ? kPlaceholderInk : kFieldInk, false);
            // The caret shows during the first half of each second.
            if (&f == state.focused && std::fmod(state.time, 1.0) < 0.5) {
                // In an empty field the caret stands at the start, in front of the placeholder
                // rather than after it.
                float w = empty ? 0 : m.lineWidth(shown, px);
                float x = std::min(a.x + w + 2, z.x);
                dl->AddLine({x, min.y + h * 0.2f}, {x, max.y - h * 0.2f}, toU32(kFieldInk),
                            std::max(1.0f, h * 0.04f));
            }
            dl->PopClipRect();
        }
    }

    // Only finalises the draw lists; no GL drawing happens until submit().
    ImGui::Render();
    // The drawing itself is the signature: vertices, indices, clips and textures of every command.
    std::uint64_t h = 1469598103934665603ull;
    // Folds bytes in one at a time, so their order counts as well as their values.
    auto mix = [&h](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    const ImDrawData* data = ImGui::GetDrawData();
    mix(&data->DisplaySize, sizeof data->DisplaySize);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        // Commands are hashed field by field, which leaves out struct padding and callback
        // pointers that do not describe the picture.
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    ImGui::SetCurrentContext(previous);
    return h;
}

// Draws the lists left by the last prepare() into the bound framebuffer. Before the first
// prepare() there is no draw data, and the result is 0.
int UiPainter::submit() {
    Impl& m = *impl_;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m.context);
    ImDrawData* data = ImGui::GetDrawData();
    int calls = 0;
    if (data && data->Valid) {
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
                if (!cmd.UserCallback && cmd.ElemCount > 0) ++calls;
        ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    // Sweeping comes after rendering because the commands just drawn may use a texture whose
    // sprite has since gone. Every 300 submits is about five seconds at 60 frames per second.
    if (++m.frames % 300 == 0) m.sweepSprites();
    ImGui::SetCurrentContext(previous);
    return calls;
}

}  // namespace rv
