#include "EglDisplay.h"

#include <EGL/eglext.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace tw::dither {

namespace {

struct SharedDisplay {
    std::mutex mutex;
    EGLDisplay display = EGL_NO_DISPLAY;
};

SharedDisplay& Shared() {
    static SharedDisplay shared;
    return shared;
}

bool HasToken(const char* list, std::string_view token) {
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        if (rest.substr(0, space) == token) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

// A pbuffer-capable RGBA configuration for desktop OpenGL, preferring exactly 8 bits per
// colour channel so that an index written as i / 255 reads back as i.
EGLConfig ChooseConfig(EGLDisplay display) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_COLOR_BUFFER_TYPE,
                                 EGL_RGB_BUFFER,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count < 1) return nullptr;
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    if (!eglChooseConfig(display, attributes, configs.data(), count, &count) || count < 1)
        return nullptr;
    for (EGLint i = 0; i < count; ++i) {
        EGLint red = 0, green = 0, blue = 0;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &blue);
        if (red == 8 && green == 8 && blue == 8) return configs[i];
    }
    return configs[0];
}

} // namespace

bool OnlySoftwareDevices() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    eglGetError();
    if (!HasToken(clientExtensions, "EGL_EXT_device_enumeration") ||
        !HasToken(clientExtensions, "EGL_EXT_device_query"))
        return false;
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (queryDevices == nullptr || queryString == nullptr) return false;
    std::array<EGLDeviceEXT, 16> devices{};
    EGLint count = 0;
    if (!queryDevices(static_cast<EGLint>(devices.size()), devices.data(), &count) || count < 1)
        return false;
    for (EGLint i = 0; i < count; ++i)
        if (!HasToken(queryString(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS),
                      "EGL_MESA_device_software"))
            return false;
    return true;
}

namespace {

std::vector<EGLDisplay> CandidateDisplays() {
    std::vector<EGLDisplay> displays;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    eglGetError(); // without client extensions the query fails; that is not an error here
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr && HasToken(clientExtensions, "EGL_EXT_platform_device")) {
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        std::array<EGLDeviceEXT, 16> devices{};
        EGLint count = 0;
        if (queryDevices != nullptr &&
            queryDevices(static_cast<EGLint>(devices.size()), devices.data(), &count)) {
            for (EGLint i = 0; i < count; ++i)
                displays.push_back(
                    getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
        }
    }
    if (getPlatformDisplay != nullptr &&
        HasToken(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        displays.push_back(
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    }
    displays.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    return displays;
}

// The version string exists only on an initialised display.
bool Initialised(EGLDisplay display) {
    const bool initialised = eglQueryString(display, EGL_VERSION) != nullptr;
    eglGetError();
    return initialised;
}

// A pbuffer configuration for desktop OpenGL on an initialised display, or null.
EGLConfig OpenGlConfig(EGLDisplay display) {
    if (!HasToken(eglQueryString(display, EGL_CLIENT_APIS), "OpenGL")) return nullptr;
    return ChooseConfig(display);
}

struct OpenDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
};

// Opens the first candidate that offers what a dither context needs. No display is ever
// terminated here, not even one found unfit: between our eglInitialize and an eglTerminate
// another thread may have taken it up.
OpenDisplay Open() {
    for (EGLDisplay display : CandidateDisplays()) {
        if (display == EGL_NO_DISPLAY) continue;
        if (!Initialised(display) && !eglInitialize(display, nullptr, nullptr)) continue;
        if (const EGLConfig config = OpenGlConfig(display)) return {display, config};
    }
    return {};
}

} // namespace

EglDisplayRef EglDisplayRef::Acquire() {
    SharedDisplay& shared = Shared();
    std::lock_guard lock(shared.mutex);
    // Another part of the process may have terminated the display since, and perhaps
    // initialised it again, which makes new configurations: the configuration is looked up
    // afresh every time, and a display that offers none any more is opened again.
    if (shared.display != EGL_NO_DISPLAY) {
        const EGLConfig config =
            Initialised(shared.display) ? OpenGlConfig(shared.display) : nullptr;
        if (config != nullptr) return {shared.display, config};
    }
    const OpenDisplay opened = Open();
    shared.display = opened.display;
    if (opened.display == EGL_NO_DISPLAY) return {};
    return {opened.display, opened.config};
}

ScopedCurrent::ScopedCurrent(EGLDisplay display, EGLSurface surface, EGLContext context)
    : display_(display), context_(context), previousApi_(eglQueryAPI()) {
    // The current context is kept per client API; what is saved is OpenGL's.
    if (previousApi_ != EGL_OPENGL_API) eglBindAPI(EGL_OPENGL_API);
    previousDisplay_ = eglGetCurrentDisplay();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    previousContext_ = eglGetCurrentContext();
    if (previousContext_ == context && previousDraw_ == surface && previousRead_ == surface) {
        ok_ = true;
        return;
    }
    ok_ = eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
}

ScopedCurrent::~ScopedCurrent() {
    // A caller that had this context current keeps it, with whatever surface it now draws
    // to (the surface may have been replaced meanwhile).
    if (previousContext_ == EGL_NO_CONTEXT)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else if (previousContext_ != context_)
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    if (previousApi_ != EGL_OPENGL_API && previousApi_ != EGL_NONE) eglBindAPI(previousApi_);
}

} // namespace tw::dither
