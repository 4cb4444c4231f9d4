// Creating and destroying dither contexts: modes, repeated cycles without growth of
// memory, open files or threads, the calling thread's EGL binding, and two threads at once.
#include "Dither.h"
#include "DitherGLState.h"
#include "DitherOperation.h"
#include "DitherShaders.h"
#include "DitherPictures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

// Stands in for GLEW's glewInit in this test program (the library's calls reach it too),
// counting the calls and forwarding each to GLEW.
std::atomic<int> glewInitCalls{0};

extern "C" GLenum GLEWAPIENTRY glewInit() {
    ++glewInitCalls;
    using Init = GLenum (*)();
    static const auto glews = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "glewInit"));
    return glews != nullptr ? glews() : GLEW_ERROR_NO_GL_VERSION;
}

namespace {

using dither_test::HeapBytesInUse;
using dither_test::Indices;
using dither_test::PaletteFrom;
using dither_test::PhotoLike;
using dither_test::Picture;
using dither_test::ProcessFigures;
using dither_test::ReadProcessFigures;

bool MachineHasGpuPath() {
    DitherGLState* probe = CreateDitherContextEx(2);
    const bool available = probe != nullptr;
    DestroyDitherGLContext(&probe);
    return available;
}

Indices DitherTile(DitherGLState* context, const Picture& picture,
                   const std::vector<std::uint8_t>& palette) {
    Indices out(picture.width, picture.height);
    EXPECT_EQ(Dither(context, picture.bitsPerPixel, picture.width, picture.height,
                     picture.bytes.data(), palette.data(), 256, out.data()),
              0);
    return out;
}

// Whether the default choice is GPU mode here: a graphics card's OpenGL 2.0.
bool DefaultChoosesGpu() {
    const auto gpu = tw::dither::GpuContext::Create(tw::dither::DitherShaderSources());
    return gpu && !gpu->softwareRenderer();
}

TEST(ContextLifetime, CreateDestroyAndCreateAgain) {
    const bool gpu = DefaultChoosesGpu();
    const Picture tile = PhotoLike(32, 32, 32, 3);
    const std::vector<std::uint8_t> palette = PaletteFrom(tile, 256);

    DitherGLState* first = CreateDitherGLContext();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gpu != nullptr, gpu);
    const Indices before = DitherTile(first, tile, palette);
    DitherGLState* const address = first;
    DestroyDitherGLContext(&first);
    EXPECT_EQ(first, address) << "the caller's variable is left alone";

    DitherGLState* second = CreateDitherGLContext();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->gpu != nullptr, gpu);
    EXPECT_EQ(DitherTile(second, tile, palette).bytes, before.bytes);
    DestroyDitherGLContext(&second);
}

std::unique_ptr<tw::dither::GpuContext> NoMemoryForTheGpuSide(const tw::dither::ShaderSources&) {
    throw std::bad_alloc();
}

// A machine with a graphics card, as far as the default mode's first check goes.
bool AGraphicsCard() {
    return false;
}

// Running out of memory while the GPU side is made gives no context and leaves nothing
// allocated behind.
TEST(ContextLifetime, NoMemoryForTheGpuSideGivesNullAndLeaksNothing) {
    const tw::dither::ShaderSources sources = tw::dither::DitherShaderSources();
    for (int mode : {0, 2}) {
        // The first throw may set up the unwinder's caches for good.
        EXPECT_EQ(tw::dither::CreateContext(mode, sources, NoMemoryForTheGpuSide, AGraphicsCard),
                  nullptr);
        const long long before = HeapBytesInUse();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(
                tw::dither::CreateContext(mode, sources, NoMemoryForTheGpuSide, AGraphicsCard),
                nullptr);
        EXPECT_LT(HeapBytesInUse() - before, static_cast<long long>(sizeof(DitherGLState)))
            << "mode " << mode;
    }
}

TEST(ContextLifetime, DestroyIgnoresANullAddressAndANullHandle) {
    DestroyDitherGLContext(nullptr);
    DitherGLState* none = nullptr;
    DestroyDitherGLContext(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(ContextLifetime, ModesAndUnknownFlags) {
    DitherGLState* cpu = CreateDitherContextEx(1);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->gpu, nullptr);
    DestroyDitherGLContext(&cpu);
    for (int flags : {-1, 3, 1000})
        EXPECT_EQ(CreateDitherContextEx(flags), nullptr) << flags;
    DitherGLState* gpu = CreateDitherContextEx(2);
    if (gpu != nullptr) {
        EXPECT_NE(gpu->gpu, nullptr);
    }
    DestroyDitherGLContext(&gpu);
}

TEST(ContextLifetime, CpuModeStartsNoThreadAndOpensNothing) {
    const Picture picture = PhotoLike(24, 64, 64, 5);
    const std::vector<std::uint8_t> palette = PaletteFrom(picture, 256);
    const ProcessFigures before = ReadProcessFigures();
    DitherGLState* cpu = CreateDitherContextEx(1);
    DitherTile(cpu, picture, palette);
    const ProcessFigures during = ReadProcessFigures();
    DestroyDitherGLContext(&cpu);
    EXPECT_EQ(during.threads, before.threads);
    EXPECT_EQ(during.openFiles, before.openFiles);
}

// Resident size and mapped address space may grow by at most `slackKiB` each (not checked
// under AddressSanitizer, whose quarantine and shadow memory make both meaningless).
void ExpectNoGrowth(const ProcessFigures& before, const ProcessFigures& after, long slackKiB) {
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.openFiles, before.openFiles);
    std::printf("[ figures  ] threads %ld -> %ld, open files %ld -> %ld, resident %ld -> %ld KiB, "
                "mapped %ld -> %ld KiB\n",
                before.threads, after.threads, before.openFiles, after.openFiles,
                before.residentKiB, after.residentKiB, before.virtualKiB, after.virtualKiB);
    if (!dither_test::kUnderAddressSanitizer) {
        EXPECT_LT(after.residentKiB - before.residentKiB, slackKiB);
        EXPECT_LT(after.virtualKiB - before.virtualKiB, slackKiB);
    }
}

// With one context kept alive the display stays open, so each cycle makes and frees
// exactly what one context owns: EGL context, surface, program, textures.
TEST(ContextLifetime, AThousandCyclesGrowNothing) {
    DitherGLState* keeper = CreateDitherContextEx(2);
    if (keeper == nullptr) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    const Picture tile = PhotoLike(32, 32, 32, 7);
    const std::vector<std::uint8_t> palette = PaletteFrom(tile, 256);
    auto cycle = [&](int i) {
        DitherGLState* context = CreateDitherContextEx(2);
        ASSERT_NE(context, nullptr);
        ASSERT_NE(context->gpu, nullptr);
        // Drawing compiles the shader for the context; every 50th cycle is enough to show
        // that what a draw leaves behind goes with the context too.
        if (i % 50 == 0) DitherTile(context, tile, palette);
        DestroyDitherGLContext(&context);
    };
    for (int i = 0; i < 50; ++i)
        cycle(i);
    const ProcessFigures before = ReadProcessFigures();
    for (int i = 0; i < 1000; ++i)
        cycle(i);
    ExpectNoGrowth(before, ReadProcessFigures(), 4096);
    DestroyDitherGLContext(&keeper);
}

// With no other context open, each cycle makes and frees everything of its own too: the
// display stays open from one to the next, and so do the driver's threads. (Terminating and
// initialising the display every cycle reloaded Mesa's driver, which each time mapped 10 MiB
// for generated code on the first draw and never unmapped it: 4 KiB resident a cycle.)
TEST(ContextLifetime, CyclesWithNoOtherContextOpenGrowNothing) {
    if (!MachineHasGpuPath()) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    const Picture tile = PhotoLike(32, 32, 32, 9);
    const std::vector<std::uint8_t> palette = PaletteFrom(tile, 256);
    auto cycle = [&] {
        DitherGLState* context = CreateDitherContextEx(2);
        ASSERT_NE(context, nullptr);
        DitherTile(context, tile, palette);
        DestroyDitherGLContext(&context);
    };
    for (int i = 0; i < 5; ++i)
        cycle();
    const ProcessFigures before = ReadProcessFigures();
    for (int i = 0; i < 40; ++i)
        cycle();
    ExpectNoGrowth(before, ReadProcessFigures(), 4096);
}

// Another part of the process working with its own EGL context and pbuffer on a display.
class OtherEglUser {
  public:
    explicit OtherEglUser(EGLDisplay display) : display_(display) {
        if (eglInitialize(display_, nullptr, nullptr) != EGL_TRUE) return;
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        if (!eglChooseConfig(display_, wanted, &config, 1, &configs) || configs != 1) return;
        const EGLint size[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, size);
        eglBindAPI(EGL_OPENGL_API);
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    }
    ~OtherEglUser() {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    }
    OtherEglUser(const OtherEglUser&) = delete;
    OtherEglUser& operator=(const OtherEglUser&) = delete;

    bool ready() const { return surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT; }

    // Clears its surface to green and reads one pixel back: true when that pixel is green.
    bool Draw() {
        if (eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE) return false;
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::uint8_t pixel[4] = {0, 0, 0, 0};
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        const bool green =
            glGetError() == GL_NO_ERROR && pixel[0] == 0 && pixel[1] == 255 && pixel[2] == 0;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        return green;
    }

  private:
    EGLDisplay display_;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// EGL gives a process one display per native display, so the display the dither contexts
// opened may since have been taken up by another part of the process (which initialised
// it again, to no effect): destroying the last dither context leaves it initialised.
TEST(ContextLifetime, TheDisplayStaysUsableForOthersAfterTheLastContext) {
    DitherGLState* ours = CreateDitherContextEx(2);
    if (ours == nullptr) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    OtherEglUser other(ours->gpu->display());
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.Draw());
    DestroyDitherGLContext(&ours);
    EXPECT_TRUE(other.Draw());
}

// Should another part of the process terminate the display (and perhaps initialise it again,
// which makes new configurations), the next context still gets a usable display.
TEST(ContextLifetime, AContextCanBeMadeAfterOthersTerminatedTheDisplay) {
    const Picture tile = PhotoLike(32, 32, 32, 17);
    const std::vector<std::uint8_t> palette = PaletteFrom(tile, 256);
    for (bool initialisedAgain : {false, true}) {
        DitherGLState* first = CreateDitherContextEx(2);
        if (first == nullptr) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
        const Indices expected = DitherTile(first, tile, palette);
        const EGLDisplay display = first->gpu->display();
        DestroyDitherGLContext(&first);
        ASSERT_TRUE(eglTerminate(display));
        if (initialisedAgain) {
            ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
        }

        DitherGLState* again = CreateDitherContextEx(2);
        ASSERT_NE(again, nullptr) << (initialisedAgain ? "initialised again" : "terminated");
        EXPECT_EQ(DitherTile(again, tile, palette).bytes, expected.bytes);
        DestroyDitherGLContext(&again);
    }
}

TEST(ContextLifetime, DitherGivesTheCallingThreadItsEglBindingBack) {
    DitherGLState* context = CreateDitherContextEx(2);
    if (context == nullptr) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    const Picture tile = PhotoLike(32, 48, 40, 11);
    const std::vector<std::uint8_t> palette = PaletteFrom(tile, 256);
    eglBindAPI(EGL_OPENGL_ES_API);
    DitherTile(context, tile, palette);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_OPENGL_ES_API));

    // A context of the caller's own stays current across the call.
    const EGLDisplay display = context->gpu->display();
    EGLint configs = 0;
    EGLConfig config = nullptr;
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_NONE};
    ASSERT_TRUE(eglChooseConfig(display, wanted, &config, 1, &configs) && configs == 1);
    eglBindAPI(EGL_OPENGL_API);
    const EGLContext own = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(own, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, own));
    DitherTile(context, tile, palette);
    EXPECT_EQ(eglGetCurrentContext(), own);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, own);
    DestroyDitherGLContext(&context);
}

TEST(ContextLifetime, TwoThreadsWithAContextEachGiveTheSameIndices) {
    const Picture picture = PhotoLike(32, 96, 80, 13);
    const std::vector<std::uint8_t> palette = PaletteFrom(picture, 256);
    if (!MachineHasGpuPath()) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    DitherGLState* reference = CreateDitherContextEx(2);
    const Indices expected = DitherTile(reference, picture, palette);
    DestroyDitherGLContext(&reference);

    Indices results[2] = {Indices(picture.width, picture.height),
                          Indices(picture.width, picture.height)};
    auto work = [&](int i) {
        DitherGLState* context = CreateDitherContextEx(2);
        for (int round = 0; round < 3; ++round)
            results[i] = DitherTile(context, picture, palette);
        DestroyDitherGLContext(&context);
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_EQ(results[0].bytes, expected.bytes);
    EXPECT_EQ(results[1].bytes, expected.bytes);
}

// glewInit rewrites process-wide entry points and flags: once they are loaded, contexts made
// later (here on two threads while another context draws) must not call it again, and
// decide from their own GL_VERSION whether they have OpenGL 2.0.
TEST(ContextLifetime, GlewIsInitialisedOncePerProcess) {
    DitherGLState* first = CreateDitherContextEx(2);
    if (first == nullptr) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    const Picture picture = PhotoLike(32, 64, 48, 15);
    const std::vector<std::uint8_t> palette = PaletteFrom(picture, 256);
    const Indices expected = DitherTile(first, picture, palette);
    const int calls = glewInitCalls;
    Indices results[2] = {Indices(picture.width, picture.height),
                          Indices(picture.width, picture.height)};
    auto work = [&](int i) {
        DitherGLState* context = CreateDitherContextEx(2);
        ASSERT_NE(context, nullptr);
        results[i] = DitherTile(context, picture, palette);
        DestroyDitherGLContext(&context);
    };
    std::thread other(work, 1);
    for (int round = 0; round < 3; ++round)
        DitherTile(first, picture, palette);
    work(0);
    other.join();
    EXPECT_EQ(glewInitCalls, calls);
    EXPECT_EQ(results[0].bytes, expected.bytes);
    EXPECT_EQ(results[1].bytes, expected.bytes);
    DestroyDitherGLContext(&first);
}

TEST(ContextLifetime, OpenGl20IsReadFromTheContextsVersionString) {
    const std::pair<const char*, bool> cases[] = {{"4.5 (Compatibility Profile) Mesa 22.3.6", true},
                                                  {"2.0", true},
                                                  {"2.1 Mesa 7.0.4", true},
                                                  {"10.0.1 Vendor 9", true},
                                                  {"1.5 Mesa 6.5.2", false},
                                                  {"1.10", false},
                                                  {"OpenGL ES 3.2 Mesa 22.3.6", false},
                                                  {"3", false},
                                                  {"", false},
                                                  {nullptr, false}};
    for (const auto& [version, atLeast20] : cases)
        EXPECT_EQ(tw::dither::IsOpenGl20OrLater(version), atLeast20)
            << (version ? version : "(null)");
}

TEST(ContextLifetime, SoftwareRasterisersAreRecognisedByName) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"NVIDIA GeForce GTX 1660/PCIe/SSE2", false},
        {nullptr, false}};
    for (const auto& [name, software] : cases)
        EXPECT_EQ(tw::dither::IsSoftwareRenderer(name), software) << (name ? name : "(null)");
}

// The default choice draws on a graphics card and computes on the CPU when OpenGL is only
// a software rasteriser; GPU mode stays available on request.
int gpuSidesMade = 0;
std::unique_ptr<tw::dither::GpuContext> CountedGpuSide(const tw::dither::ShaderSources& sources) {
    ++gpuSidesMade;
    return tw::dither::GpuContext::Create(sources);
}
bool OnlySoftware() {
    return true;
}

// When the devices say there is only a software rasteriser, the default choice takes the
// CPU without making a GPU side at all (no driver is loaded to learn it); a required GPU
// context is still made.
TEST(ContextLifetime, DefaultChoiceAsksTheDevicesFirst) {
    const tw::dither::ShaderSources sources = tw::dither::DitherShaderSources();
    gpuSidesMade = 0;
    DitherGLState* chosen = tw::dither::CreateContext(0, sources, CountedGpuSide, OnlySoftware);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->gpu, nullptr);
    EXPECT_EQ(gpuSidesMade, 0);
    tw::dither::DestroyContext(chosen);
    DitherGLState* probed = tw::dither::CreateContext(0, sources, CountedGpuSide, AGraphicsCard);
    ASSERT_NE(probed, nullptr);
    EXPECT_EQ(gpuSidesMade, 1);
    tw::dither::DestroyContext(probed);
    DitherGLState* required = tw::dither::CreateContext(2, sources, CountedGpuSide, OnlySoftware);
    EXPECT_EQ(gpuSidesMade, 2);
    if (required != nullptr) tw::dither::DestroyContext(required);

    // The devices and the renderer agree: software devices draw with a software renderer.
    const auto gpu = tw::dither::GpuContext::Create(sources);
    if (gpu && tw::dither::OnlySoftwareDevices()) {
        EXPECT_TRUE(gpu->softwareRenderer());
    }
}

TEST(ContextLifetime, DefaultChoiceTakesTheCpuOnASoftwareRasteriser) {
    const auto gpu = tw::dither::GpuContext::Create(tw::dither::DitherShaderSources());
    if (!gpu) GTEST_SKIP() << "no OpenGL 2.0 context through EGL on this machine";
    const bool software = gpu->softwareRenderer();
    DitherGLState* chosen = CreateDitherGLContext();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->gpu != nullptr, !software);
    DestroyDitherGLContext(&chosen);
    DitherGLState* required = CreateDitherContextEx(2);
    ASSERT_NE(required, nullptr);
    EXPECT_NE(required->gpu, nullptr);
    DestroyDitherGLContext(&required);
}

} // namespace
