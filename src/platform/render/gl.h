// OpenGL ES 3.0, the one graphics API of the renderer and the UI painter (Mesa on desktops,
// the system's driver on phones). Only platform/render and platform/ui include this.
#pragma once

#include <GLES3/gl3.h>

// Extensions used when the context offers them.
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
