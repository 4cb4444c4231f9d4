// The process's off-screen EGL display for desktop OpenGL, shared by all dither contexts.
#pragma once

#include <EGL/egl.h>

namespace tw::dither {

// The shared display. The first Acquire opens it: the first EGL device that offers an
// OpenGL pbuffer configuration, else Mesa's surfaceless platform, else the default display.
// Once open it stays initialised for the life of the process, also after the last dither
// context is gone: EGL has one display per native display in a process, so another part of
// the process may be using the very same display, and terminating it would pull it from
// under that user. Should someone else terminate it (and perhaps initialise it again), the
// next Acquire still hands out an initialised display and a configuration valid on it.
class EglDisplayRef {
  public:
    // An empty reference when no display offers desktop OpenGL with an RGBA pbuffer of at
    // least 8 bits per colour channel.
    static EglDisplayRef Acquire();

    EglDisplayRef() = default;

    explicit operator bool() const { return display_ != EGL_NO_DISPLAY; }
    EGLDisplay display() const { return display_; }
    // The pbuffer configuration for a context made now on this display.
    EGLConfig config() const { return config_; }

  private:
    EglDisplayRef(EGLDisplay display, EGLConfig config) : display_(display), config_(config) {}

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
};

// True when the machine's EGL devices can be listed without opening a display and every
// one of them is a software rasteriser (Mesa marks its own with EGL_MESA_device_software):
// then there is no graphics card to draw on, and finding that out costs no driver load.
// False when there is a device of another kind or the devices cannot be listed.
bool OnlySoftwareDevices();

// Makes a context current on the calling thread with the desktop OpenGL API, and on
// destruction gives the thread back the API and the context it had before.
class ScopedCurrent {
  public:
    ScopedCurrent(EGLDisplay display, EGLSurface surface, EGLContext context);
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;
    ~ScopedCurrent();

    bool ok() const { return ok_; }

  private:
    EGLDisplay display_;
    EGLContext context_;
    EGLenum previousApi_;
    EGLDisplay previousDisplay_ = EGL_NO_DISPLAY;
    EGLSurface previousDraw_ = EGL_NO_SURFACE;
    EGLSurface previousRead_ = EGL_NO_SURFACE;
    EGLContext previousContext_ = EGL_NO_CONTEXT;
    bool ok_ = false;
};

} // namespace tw::dither
