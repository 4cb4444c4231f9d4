// A shared library opened by its file path, closed when the owner goes.
#pragma once

#include <string>

namespace tw {

class SharedLibrary {
  public:
    // Opens the library; an error names the file and the loader's reason.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported function; an error when the library lacks it.
    void* symbol(const char* name) const;
    template <typename F> F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    void* handle_ = nullptr;
};

// The file path of a library named `name` ("Dither", "Octree") in `folder`.
std::string libraryPath(const std::string& folder, const std::string& name);

// The library `name` of `folder`, opened by the first call that succeeds and then kept
// open until the process ends, so that every function bound from it stays valid: the
// window, the command line and the worker threads all bind their functions this way.
// (Unloading the Dither library would also unload the OpenGL drivers it brought in,
// which neither free everything they hold nor load quickly again.) A failed open is not
// remembered, so the next call tries again. Safe to call from any thread.
const SharedLibrary& keptLibrary(const std::string& folder, const std::string& name);

} // namespace tw
