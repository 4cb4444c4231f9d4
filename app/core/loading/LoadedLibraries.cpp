/*
 * Keeps one object per folder. Each object binds its Dither or Octree functions on the first call
 * that asks for them and returns that cached table afterwards.
 */
#include "LoadedLibraries.h"

#include "SharedLibrary.h"

#include <map>
#include <memory>

namespace tw {

const LoadedLibraries& LoadedLibraries::inFolder(const std::string& folder) {
    // Never destroyed: worker threads may still use the functions while the program ends.
    static auto* all = new std::map<std::string, std::unique_ptr<const LoadedLibraries>>;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // A new folder gets an empty slot. If the constructor throws, the slot stays empty and the
    // next call tries again.
    auto& slot = (*all)[folder];
    if (!slot) slot = std::make_unique<const LoadedLibraries>(folder);
    return *slot;
}

const DitherFunctions& LoadedLibraries::dither() const {
    std::lock_guard lock(mutex_);
    // If the library or a function is missing, the throw leaves dither_ unset, so a later call
    // retries the whole binding.
    if (!dither_) {
        const SharedLibrary& library = keptLibrary(folder_, "Dither");
        DitherFunctions f;
        f.create = library.function<decltype(f.create)>("CreateDitherGLContext");
        f.createEx = library.function<decltype(f.createEx)>("CreateDitherContextEx");
        f.destroy = library.function<decltype(f.destroy)>("DestroyDitherGLContext");
        f.dither = library.function<decltype(f.dither)>("Dither");
        dither_ = f;
    }
    return *dither_;
}

const OctreeFunctions& LoadedLibraries::octree() const {
    std::lock_guard lock(mutex_);
    if (!octree_) {
        OctreeFunctions f;
        f.paletteRGB8888 = keptLibrary(folder_, "Octree")
                               .function<decltype(f.paletteRGB8888)>("CreateOctreePaletteRGB8888");
        octree_ = f;
    }
    return *octree_;
}

} // namespace tw
