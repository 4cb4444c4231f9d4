/*
 * Opens a shared library with dlopen, looks up its exported functions by name and closes it when
 * the object goes. keptLibrary keeps one object per file path in a map that is never freed, so
 * each library it returns stays loaded. Failures throw tw::Error naming the file.
 */
#include "SharedLibrary.h"

#include "Error.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace tw {

SharedLibrary::SharedLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW resolves all symbols when the library opens, so a missing dependency fails here
    // instead of at a later call; RTLD_LOCAL keeps its symbols from serving other libraries.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw Error("Could not load the library " + path + ": " +
                    (why != nullptr ? why : "unknown reason"));
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    // Clears any earlier loader error before the lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr)
        throw Error(std::string("The function ") + name + " was not found in " + path_ + ".");
    return address;
}

std::string libraryPath(const std::string& folder, const std::string& name) {
    // An empty folder means the current one: folder "" and name "Dither" give ./libDither.so.
    return (folder.empty() ? std::string(".") : folder) + "/lib" + name + ".so";
}

const SharedLibrary& keptLibrary(const std::string& folder, const std::string& name) {
    // Never destroyed: the libraries stay loaded until the process ends.
    static auto* loaded = new std::map<std::string, std::unique_ptr<const SharedLibrary>>;
    static std::mutex mutex;
    const std::string path = libraryPath(folder, name);
    std::lock_guard lock(mutex);
    auto& slot = (*loaded)[path];
    if (!slot) slot = std::make_unique<const SharedLibrary>(path);
    return *slot;
}

} // namespace tw
