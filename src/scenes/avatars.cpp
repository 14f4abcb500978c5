#include "scenes/avatars.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "scenes/pixels.h"

namespace rv::scenes {

namespace {

using art::Pixels;

constexpr float S = kAvatarPixels;
const Vec2 kCentre{S * 0.5f, S * 0.5f};

struct Look {
    Color background, skin, hair;
    int hairStyle;  // 0 short, 1 long, 2 bun, 3 spiky, 4 cap, 5 curly
    Color shirt;
};

// A smile: small discs along the lower arc of a circle.
void smile(Pixels& p, Vec2 centre, float radius, float from, float to, float thickness, Color c) {
    for (int i = 0; i <= 40; ++i) {
        float a = (from + (to - from) * static_cast<float>(i) / 40.0f) * kDegToRad;
        p.disc({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)}, thickness, c);
    }
}

void eyes(Pixels& p, float y, float spread, float size, Color iris) {
    for (float s : {-1.0f, 1.0f}) {
        Vec2 c{kCentre.x + s * spread, y};
        p.ellipse(c, {size, size * 1.15f}, {1, 1, 1, 1});
        p.disc({c.x + 1.5f, c.y + 1.5f}, size * 0.55f, iris);
        p.disc({c.x + 1.5f, c.y + 1.5f}, size * 0.25f, {0.02f, 0.02f, 0.03f, 1});
        p.disc({c.x - size * 0.2f, c.y - size * 0.3f}, size * 0.18f, {1, 1, 1, 0.9f});
    }
}

void backdrop(Pixels& p, Color c) {
    p.disc(kCentre, S * 0.48f, art::shade(c, 0.75f));
    p.disc(kCentre, S * 0.45f, c);
    // A soft light from the top-left.
    p.disc({S * 0.38f, S * 0.34f}, S * 0.30f, {1, 1, 1, 0.10f});
}

void person(Pixels& p, const Look& l) {
    backdrop(p, l.background);
    const Vec2 head{kCentre.x, S * 0.46f};
    const float hr = S * 0.22f;
    // Shoulders, clipped by the round frame below.
    p.ellipse({kCentre.x, S * 0.93f}, {S * 0.33f, S * 0.2f}, l.shirt);
    p.rect({kCentre.x - S * 0.06f, S * 0.62f}, {kCentre.x + S * 0.06f, S * 0.76f}, art::shade(l.skin, 0.9f),
           6);
    if (l.hairStyle == 1) p.ellipse({head.x, head.y + S * 0.08f}, {hr * 1.2f, hr * 1.35f}, l.hair);
    // Ears and face.
    p.disc({head.x - hr * 0.98f, head.y + hr * 0.1f}, hr * 0.2f, art::shade(l.skin, 0.92f));
    p.disc({head.x + hr * 0.98f, head.y + hr * 0.1f}, hr * 0.2f, art::shade(l.skin, 0.92f));
    p.ellipse(head, {hr, hr * 1.1f}, l.skin);
    switch (l.hairStyle) {
        case 0:
        case 1:
            p.ellipse({head.x, head.y - hr * 0.55f}, {hr * 1.05f, hr * 0.6f}, l.hair);
            break;
        case 2:
            p.ellipse({head.x, head.y - hr * 0.6f}, {hr * 1.02f, hr * 0.55f}, l.hair);
            p.disc({head.x, head.y - hr * 1.25f}, hr * 0.42f, l.hair);
            break;
        case 3: {
            std::vector<Vec2> spikes;
            for (int i = 0; i <= 12; ++i) {
                float a = kPi + kPi * static_cast<float>(i) / 12.0f;
                float r = i % 2 == 0 ? hr * 1.0f : hr * 1.35f;
                spikes.push_back({head.x + r * std::cos(a), head.y - hr * 0.25f + r * std::sin(a)});
            }
            p.polygon(spikes, l.hair);
            break;
        }
        case 4:
            p.ellipse({head.x, head.y - hr * 0.6f}, {hr * 1.05f, hr * 0.55f}, l.hair);
            p.rect({head.x - hr * 1.2f, head.y - hr * 0.75f}, {head.x + hr * 0.2f, head.y - hr * 0.5f},
                   l.hair, 6);
            break;
        default:
            for (int i = 0; i < 9; ++i) {
                float a = kPi + kPi * static_cast<float>(i) / 8.0f;
                p.disc({head.x + hr * 0.9f * std::cos(a), head.y - hr * 0.2f + hr * 0.95f * std::sin(a)},
                       hr * 0.32f, l.hair);
            }
            break;
    }
    eyes(p, head.y + hr * 0.05f, hr * 0.4f, hr * 0.17f, {0.25f, 0.45f, 0.7f, 1});
    // Cheeks and a smile.
    for (float s : {-1.0f, 1.0f})
        p.disc({head.x + s * hr * 0.55f, head.y + hr * 0.38f}, hr * 0.14f, {0.95f, 0.4f, 0.4f, 0.25f});
    smile(p, {head.x, head.y + hr * 0.2f}, hr * 0.42f, 25, 155, hr * 0.055f, {0.35f, 0.1f, 0.1f, 1});
}

void pinCharacter(Pixels& p) {
    backdrop(p, {0.95f, 0.45f, 0.20f, 1});
    const Color white{0.97f, 0.96f, 0.93f, 1}, red{0.82f, 0.08f, 0.08f, 1};
    p.ellipse({kCentre.x, S * 0.66f}, {S * 0.19f, S * 0.26f}, white);
    p.ellipse({kCentre.x, S * 0.40f}, {S * 0.085f, S * 0.12f}, white);
    p.ellipse({kCentre.x, S * 0.24f}, {S * 0.11f, S * 0.12f}, white);
    p.rect({kCentre.x - S * 0.09f, S * 0.36f}, {kCentre.x + S * 0.09f, S * 0.385f}, red, 3);
    p.rect({kCentre.x - S * 0.09f, S * 0.41f}, {kCentre.x + S * 0.09f, S * 0.435f}, red, 3);
    eyes(p, S * 0.23f, S * 0.045f, S * 0.025f, {0.1f, 0.1f, 0.1f, 1});
    smile(p, {kCentre.x, S * 0.26f}, S * 0.04f, 20, 160, S * 0.008f, {0.3f, 0.1f, 0.1f, 1});
}

void ballCharacter(Pixels& p) {
    backdrop(p, {0.30f, 0.80f, 0.85f, 1});
    p.disc({kCentre.x, S * 0.52f}, S * 0.3f, {0.12f, 0.10f, 0.35f, 1});
    p.disc({kCentre.x - S * 0.1f, S * 0.42f}, S * 0.12f, {0.35f, 0.30f, 0.75f, 0.5f});
    // Finger holes make the eyes, the thumb hole the mouth.
    for (float s : {-1.0f, 1.0f}) {
        p.disc({kCentre.x + s * S * 0.07f, S * 0.45f}, S * 0.04f, {0.02f, 0.02f, 0.04f, 1});
        p.disc({kCentre.x + s * S * 0.07f - 2, S * 0.44f - 2}, S * 0.012f, {1, 1, 1, 0.8f});
    }
    p.ellipse({kCentre.x, S * 0.62f}, {S * 0.06f, S * 0.045f}, {0.02f, 0.02f, 0.04f, 1});
}

// Everything outside the round frame is transparent.
void roundFrame(Pixels& p) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            float dx = static_cast<float>(x) + 0.5f - kCentre.x,
                  dy = static_cast<float>(y) + 0.5f - kCentre.y;
            float d = std::sqrt(dx * dx + dy * dy) - S * 0.48f;
            p.at(x, y).a *= std::clamp(0.5f - d, 0.0f, 1.0f);
        }
}

std::vector<SpriteRef> make() {
    const Look people[] = {
        {{0.25f, 0.55f, 0.95f, 1},
         {0.98f, 0.82f, 0.68f, 1},
         {0.35f, 0.22f, 0.12f, 1},
         0,
         {0.95f, 0.3f, 0.3f, 1}},
        {{0.95f, 0.35f, 0.55f, 1},
         {0.80f, 0.58f, 0.42f, 1},
         {0.10f, 0.07f, 0.06f, 1},
         1,
         {0.2f, 0.7f, 0.5f, 1}},
        {{0.30f, 0.75f, 0.45f, 1},
         {0.55f, 0.36f, 0.24f, 1},
         {0.08f, 0.06f, 0.05f, 1},
         5,
         {0.95f, 0.75f, 0.2f, 1}},
        {{0.98f, 0.75f, 0.20f, 1},
         {0.99f, 0.86f, 0.74f, 1},
         {0.95f, 0.70f, 0.25f, 1},
         2,
         {0.4f, 0.3f, 0.85f, 1}},
        {{0.55f, 0.35f, 0.85f, 1},
         {0.36f, 0.24f, 0.16f, 1},
         {0.05f, 0.05f, 0.05f, 1},
         3,
         {0.1f, 0.6f, 0.9f, 1}},
        {{0.20f, 0.70f, 0.80f, 1},
         {0.93f, 0.74f, 0.60f, 1},
         {0.80f, 0.15f, 0.15f, 1},
         4,
         {0.15f, 0.2f, 0.3f, 1}},
    };
    std::vector<SpriteRef> out;
    const char* names[] = {"Avatar1", "Avatar2", "Avatar3", "Avatar4",
                           "Avatar5", "Avatar6", "Avatar7", "Avatar8"};
    int i = 0;
    for (const Look& l : people) {
        Pixels p(kAvatarPixels, kAvatarPixels);
        person(p, l);
        roundFrame(p);
        out.push_back(p.sprite(names[i++]));
    }
    Pixels pin(kAvatarPixels, kAvatarPixels);
    pinCharacter(pin);
    roundFrame(pin);
    out.push_back(pin.sprite(names[i++]));
    Pixels ball(kAvatarPixels, kAvatarPixels);
    ballCharacter(ball);
    roundFrame(ball);
    out.push_back(ball.sprite(names[i++]));
    return out;
}

}  // namespace

const std::vector<SpriteRef>& avatarSprites() {
    static std::once_flag once;
    static std::vector<SpriteRef> list;
    std::call_once(once, [] { list = make(); });
    return list;
}

}  // namespace rv::scenes
