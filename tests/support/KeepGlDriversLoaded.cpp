// Under AddressSanitizer: keeps every library the OpenGL driver loads in memory until the
// process ends. The Dither library keeps its EGL display open, but a test (or another
// user of the display) that terminates it unloads Mesa's driver; allocations the driver
// keeps until exit would then be reported with stacks of unknown modules that no
// suppression by library name can match.
//
// Also turns off the runtime's interception of __tls_get_addr in these processes, as
// scripts/test does for every process of the sanitizer run: GCC 12's runtime takes a
// dynamic TLS block that malloc placed 16 bytes past a page boundary (LLVM's, once the
// driver is loaded) for an old-style mmapped one and records the allocator's chunk header
// as its bounds, and the leak check at exit then reads a wild address and dies ("Tracer
// caught signal 11"). Dynamic TLS blocks are still scanned: glibc allocates them from the
// dynamic linker, whose allocations LeakSanitizer counts as roots.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

int collectLibrary(dl_phdr_info* info, std::size_t, void* names) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
    return 0;
}

class KeepGlDriversLoaded : public ::testing::Environment {
  public:
    void SetUp() override {
        // The library of the build, opened for good; a GPU context loads the driver.
        void* dither = dlopen(TW_BIN_DIR "/libDither.so", RTLD_NOW | RTLD_NODELETE);
        if (dither == nullptr) return;
        using Create = void* (*)(int);
        using Destroy = void (*)(void**);
        auto create = reinterpret_cast<Create>(dlsym(dither, "CreateDitherContextEx"));
        auto destroy = reinterpret_cast<Destroy>(dlsym(dither, "DestroyDitherGLContext"));
        if (create == nullptr || destroy == nullptr) return;
        void* context = create(2);
        std::vector<std::string> names;
        dl_iterate_phdr(collectLibrary, &names);
        for (const std::string& name : names) {
            // RTLD_NOLOAD only takes another reference; RTLD_NODELETE makes it permanent.
            if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                dlclose(handle);
        }
        if (context != nullptr) destroy(&context);
    }
};

const bool kRegistered = kUnderAddressSanitizer &&
                         ::testing::AddGlobalTestEnvironment(new KeepGlDriversLoaded) != nullptr;

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Read by the runtime before main; ASAN_OPTIONS given in the environment come on top.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
