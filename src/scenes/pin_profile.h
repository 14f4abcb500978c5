// The ten-pin's lathe profile: height above the base against diameter, in metres. The pin's
// collision hull and (later) its visible mesh are both turned from these numbers, so they match.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/core/math.h"

namespace rv::pin {

struct Ring {
    float height;    // above the base
    float diameter;  // 0 at the top of the rounded cap
};

inline constexpr float kInch = 0.0254f;

inline constexpr std::array<Ring, 16> kProfile = {{
    {0.0f * kInch, 2.031f * kInch},
    {0.75f * kInch, 2.828f * kInch},
    {2.25f * kInch, 3.906f * kInch},
    {3.375f * kInch, 4.510f * kInch},
    {4.5f * kInch, 4.766f * kInch},
    {5.875f * kInch, 4.563f * kInch},
    {7.25f * kInch, 3.703f * kInch},
    {8.625f * kInch, 2.472f * kInch},
    {9.375f * kInch, 1.965f * kInch},
    {10.0f * kInch, 1.797f * kInch},
    {10.875f * kInch, 1.870f * kInch},
    {11.75f * kInch, 2.094f * kInch},
    {12.375f * kInch, 2.406f * kInch},
    {13.5f * kInch, 2.547f * kInch},
    {14.5f * kInch, 1.9f * kInch},
    {15.0f * kInch, 0.0f},
}};

inline constexpr float kHeight = 15.0f * kInch;  // 0.381 m
inline constexpr float kMass = 1.58f;            // 3 lb 8 oz
// A real pin is weighted low: its centre of mass sits 0.143-0.151 m above the base. These pins
// sit at the top of that range; bench/lane_physics_report shows the carry and leaves it gives.
inline constexpr float kCentreOfMassHeight = 0.151f;
// A real pin is not a uniform solid: it has a laminated core, a bore, a coat, and a base of other
// materials. Its moment about a transverse axis is taken as this share of a uniform solid's. With
// the whole moment, a struck head pin slid upright more than 10 cm before it tipped in 20-70% of
// pocket hits, depending on the frictions; with 85%, in about 4%.
inline constexpr double kTransverseMomentShare = 0.85;

// Points of the turned surface, `segments` around each ring (the top is a single point), in the
// pin's own frame: base centre at the origin, the pin along +y. With an `inset`, the points lie
// that far inside the surface, so a hull grown by a collision margin of `inset` is the surface
// itself: the pin stands on its base, not on a skin above the deck.
inline std::vector<Vec3> surfacePoints(int segments, float inset = 0) {
    std::vector<Vec3> pts;
    const float squeeze = (kHeight - 2 * inset) / kHeight;
    for (const Ring& r : kProfile) {
        const float y = inset + r.height * squeeze;
        const float radius = std::max(0.5f * r.diameter - inset, 0.0f);
        if (radius <= 0) {
            pts.push_back({0, y, 0});
            continue;
        }
        for (int i = 0; i < segments; ++i) {
            float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
            pts.push_back({radius * std::cos(a), y, radius * std::sin(a)});
        }
    }
    return pts;
}

// Principal moments of inertia about the centre of mass (x, y = the pin's axis, z), for the
// pin's mass spread over the turned solid and taken about kCentreOfMassHeight, the transverse
// ones scaled by kTransverseMomentShare.
inline Vec3 inertia() {
    constexpr int kSlices = 400;
    double volume = 0, axial = 0, transverse = 0;
    for (int i = 0; i < kSlices; ++i) {
        double h = kHeight * (i + 0.5) / kSlices;
        std::size_t k = 1;
        while (k + 1 < kProfile.size() && kProfile[k].height < h)
            ++k;
        const Ring& a = kProfile[k - 1];
        const Ring& b = kProfile[k];
        double f = (h - a.height) / (b.height - a.height);
        double r = 0.5 * (a.diameter + (b.diameter - a.diameter) * f);
        double dv = kPi * r * r * (kHeight / kSlices);
        double dy = h - kCentreOfMassHeight;
        volume += dv;
        axial += dv * r * r / 2;
        transverse += dv * (r * r / 4 + dy * dy);
    }
    double scale = kMass / volume;
    const double across = transverse * scale * kTransverseMomentShare;
    return {static_cast<float>(across), static_cast<float>(axial * scale), static_cast<float>(across)};
}

}  // namespace rv::pin
