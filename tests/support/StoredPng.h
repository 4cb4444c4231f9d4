// A PNG file read back as it is stored, for the tests to check what was written.
#pragma once

#include "Files.h"

namespace twtest {

// A PNG file as it is stored: its header values, its PLTE colour table (red, green, blue
// per entry) and its pixels as stored, rows top to bottom, without expansion.
struct StoredPng {
    bool read = false; // false: not a PNG libpng could read
    int width = 0, height = 0, colourType = -1, bitDepth = 0;
    Bytes colourTable;
    Bytes pixels;
};
StoredPng readStoredPng(const fs::path& path);

} // namespace twtest
