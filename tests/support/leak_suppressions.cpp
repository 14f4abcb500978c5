// What the leak checker leaves alone in test programs: allocations that system libraries the
// platform opens (D-Bus through SDL, the Mesa driver and its LLVM JIT, X11, fontconfig, sound
// servers) make once per process and never free. Leaks in our own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libxcb\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpulse\n"
           "leak:libasound.so\n"
           "leak:libSDL2-2.0.so\n";
}
