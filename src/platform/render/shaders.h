// GLSL ES 3.00 sources of the renderer's programs: the lit pass and the shadow-map pass.
//
// Vertex inputs: 0 position, 1 normal, 2 uv (per vertex); 3..6 model matrix columns and 7..9
// normal matrix columns (per instance). Lighting happens in linear light; the lit pass encodes
// its output as sRGB itself, so the picture is right on any framebuffer.
//
// The lit fragment shader is built in variants, one per set of the switches below (defined
// after the version line), so a surface pays only for what it shows: SHADOWED looks the shadow
// map up (SOFT_SHADOWS with four taps instead of one), GLOSSY mirrors the room, TEXTURED samples the
// material's texture (DECODE_SRGB: an sRGB texture uploaded as plain data, decoded after filtering),
// MIRRORED fades an image drawn under a mirror. A variant without a switch gives the
// picture the full shader would for such a surface (no shadow to receive, no gloss, a white texture, no
// fade).
#pragma once

namespace rv::shaders {

inline constexpr const char* kLitVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec3 aNormal0;
layout(location = 8) in vec3 aNormal1;
layout(location = 9) in vec3 aNormal2;

uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;
uniform float uNormalOffset;

out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vLightSpace;

void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    vec3 n = normalize(mat3(aNormal0, aNormal1, aNormal2) * aNormal);
    vWorld = world.xyz;
    vNormal = n;
    vUv = aUv;
    // Looking the shadow up a little off the surface keeps it from shadowing itself.
    vLightSpace = uLightViewProjection * vec4(world.xyz + n * uNormalOffset, 1.0);
    gl_Position = uViewProjection * world;
}
)";

inline constexpr const char* kLitFragment = R"(#version 300 es
precision highp float;
precision highp sampler2DShadow;

in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vLightSpace;
out vec4 oColor;

uniform vec4 uColor;          // linear
uniform sampler2D uTexture;   // sRGB textures decode to linear when sampled
uniform vec2 uTextureScale;
uniform float uShininess;
uniform float uSpecular;
uniform vec3 uToLight;
uniform vec3 uLightColor;     // linear, times intensity
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uCameraPosition;
uniform sampler2DShadow uShadowMap;
uniform vec2 uShadowTexel;
uniform float uShadowStrength;  // 0: no shadows on this surface
uniform float uCeilingHeight;   // of the light strips that glossy surfaces reflect
uniform vec3 uStripColor;
uniform float uEmissive;
uniform float uAlphaScale;   // 1; a reflection's strength while drawing mirrored objects
uniform float uMirrorY;      // the mirror's height, when drawing mirrored objects
uniform float uMirrorFade;   // per metre below the mirror; 0 when not drawing mirrored

#ifdef SHADOWED
float shadowFactor() {
    vec3 p = vLightSpace.xyz / vLightSpace.w * 0.5 + 0.5;
    if (p.z >= 1.0 || p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0) return 1.0;
#ifndef SOFT_SHADOWS
    // One filtered tap: an edge one texel soft.
    return texture(uShadowMap, p);
#else
    // Four filtered taps half a texel apart: a 3x3-texel soft edge for four lookups.
    vec2 o = uShadowTexel * 0.5;
    float lit = texture(uShadowMap, vec3(p.xy + vec2(-o.x, -o.y), p.z)) +
                texture(uShadowMap, vec3(p.xy + vec2(o.x, -o.y), p.z)) +
                texture(uShadowMap, vec3(p.xy + vec2(-o.x, o.y), p.z)) +
                texture(uShadowMap, vec3(p.xy + vec2(o.x, o.y), p.z));
    return lit * 0.25;
#endif
}
#endif

#ifdef GLOSSY
// What a glossy surface mirrors: a dim room with bright light strips across the ceiling.
vec3 environment(vec3 r) {
    vec3 room = mix(uGroundAmbient, uSkyAmbient, clamp(r.y * 0.5 + 0.5, 0.0, 1.0));
    if (r.y <= 0.02) return room;
    vec3 hit = vWorld + r * ((uCeilingHeight - vWorld.y) / r.y);
    float strip = smoothstep(0.30, 0.42, abs(fract(hit.x / 3.0) - 0.5));
    return room + uStripColor * strip * smoothstep(0.02, 0.2, r.y);
}
#endif

#ifdef DECODE_SRGB
// An sRGB texel to linear light: the curve above its toe fitted with two square roots (within a
// twentieth of a step of 8-bit input after encoding again).
vec3 decodeSrgb(vec3 c) {
    vec3 x = c * (1.0 / 1.055) + 0.055 / 1.055;
    vec3 curve = x * x * (0.5339259 * sqrt(x) + 0.5426797 * sqrt(sqrt(x)) - 0.0761899);
    return mix(c * (1.0 / 12.92), curve, step(0.04045, c));
}
#endif

// The sRGB curve above its linear toe, fitted with three square roots instead of a power: within
// 0.4 of a step of 8-bit output everywhere, so no pixel is more than one step from the exact curve.
// A power costs two long polynomials a channel where the rasteriser runs on the processor, and this
// runs for every pixel of the world.
vec3 encodeSrgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 s1 = sqrt(c), s2 = sqrt(s1), s3 = sqrt(s2);
    vec3 curve = 0.585122381 * s1 + 0.783140355 * s2 - 0.368262736 * s3;
    return mix(c * 12.92, curve, step(0.0031308, c));
}

void main() {
#ifdef TEXTURED
    vec4 texel = texture(uTexture, vUv * uTextureScale);
#ifdef DECODE_SRGB
    texel.rgb = decodeSrgb(texel.rgb);
#endif
    vec4 base = uColor * texel;
#else
    vec4 base = uColor;
#endif
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(uCameraPosition - vWorld);
    float ndl = max(dot(n, uToLight), 0.0);
#ifdef SHADOWED
    // Surfaces turned away from the light are unlit anyway; only lit ones look the shadow up.
    float shadow = ndl > 0.0 ? mix(1.0, shadowFactor(), uShadowStrength) : 1.0;
#else
    float shadow = 1.0;
#endif
    vec3 h = normalize(uToLight + v);
    float highlight = ndl > 0.0 ? uSpecular * pow(max(dot(n, h), 0.0), uShininess) : 0.0;
    vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
    vec3 colour = base.rgb * (ambient + uLightColor * ndl * shadow) + uLightColor * highlight * shadow;
#ifdef GLOSSY
    // Polished surfaces (high shininess) also mirror the room, more at grazing angles.
    float gloss = clamp((uShininess - 48.0) / 80.0, 0.0, 1.0) * uSpecular;
    float k = 1.0 - max(dot(n, v), 0.0);
    float fresnel = 0.04 + 0.96 * k * k * k * k * k;
    colour += environment(reflect(-v, n)) * gloss * fresnel;
#endif
    colour = mix(colour, base.rgb, uEmissive);
    float alpha = base.a * uAlphaScale;
#ifdef MIRRORED
    // A mirrored image fades with distance from the mirror, as on a lane's oiled boards.
    alpha *= exp(-(uMirrorY - vWorld.y) * uMirrorFade);
#endif
    oColor = vec4(encodeSrgb(colour), alpha);
}
)";

inline constexpr const char* kShadowVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uLightViewProjection;
void main() {
    gl_Position = uLightViewProjection * mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPosition, 1.0);
}
)";

inline constexpr const char* kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// Marks where a mirror shows and clears the depth there, so mirrored objects can be drawn
// "behind" it (used with the shadow vertex shader).
inline constexpr const char* kMirrorMaskFragment = R"(#version 300 es
precision mediump float;
void main() { gl_FragDepth = 1.0; }
)";

}  // namespace rv::shaders
