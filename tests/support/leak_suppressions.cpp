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

// The runtime's __tls_get_addr hook mistakes some dynamic TLS blocks of the GL driver for an old
// glibc layout and reads a length from memory that is not one; the leak checker's thread scan then
// crashes at exit after a test has passed, now and then. Test programs run without the hook (the
// driver's own allocations are suppressed above; ours never live in dynamic TLS).
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
