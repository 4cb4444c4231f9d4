/*
 * Reads and writes whole files as byte vectors, and makes a uniquely named temporary folder that
 * is deleted, with everything in it, when its TempDir is destroyed.
 */
#include "Files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace twtest {

Bytes readFile(const fs::path& path) {
    // Binary mode keeps newline bytes as they are, and istreambuf_iterator copies every byte,
    // whitespace included.
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // One stream check after the write covers both a file that failed to open and a write that
    // failed part way.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing six X characters in place, so the string's own buffer is
    // passed and afterwards holds the created folder's name.
    std::string pattern = (fs::temp_directory_path() / "tw-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    // directory_iterator yields entries in no fixed order, so they are sorted to make results
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace twtest
