// The data built into the program: the three KM template blocks, the three terrain
// palettes, the grey palette and the two reserved colours. Loaded once at start and never
// changed afterwards, so every map, job and thread shares one set.
#pragma once

#include "Bytes.h"
#include "Palette.h"

#include <functional>
#include <memory>
#include <string>

namespace tw {

struct BuiltIns {
    Bytes KmPartCST0MCR0; // the custom-mission block
    Bytes KmPartCSTOMLTI; // the multiplayer block; each file patches a copy of its own
    Bytes KmPartTEXTAUTH; // the text block that ends every file
    Palette HighlandPalette{};
    Palette UrbanPalette{};
    Palette DesertPalette{};
    Palette GreyPalette{};         // entry i is grey level i
    PaletteEntry ReservedColor0{}; // dark red, entry 0 of the terrain and adaptive palettes
    PaletteEntry ReservedColor1{}; // black, their entry 1
};

// Where the built-in data comes from: resources by type and name ("KMPART", "CST0MCR0")
// or by type and numeric id ("PAL", 1). A missing resource is an error.
struct ResourceSource {
    std::function<Bytes(const std::string& type, const std::string& name)> byName;
    std::function<Bytes(const std::string& type, int id)> byId;
};

// Resources as files under `folder`, laid out as app/resources is: KMPART/NAME, PAL/ID.pal.
ResourceSource resourcesInFolder(const std::string& folder);

// Reads every built-in from `resources`: the three template blocks, the three terrain
// palettes (each exactly 1024 bytes), the reserved colours and the grey palette. Any fault
// is an error naming the resource.
std::shared_ptr<const BuiltIns> loadBuiltIns(const ResourceSource& resources);

// The palette that `choice` puts in force: a built-in one, or `adaptive` (the picture's).
const Palette& paletteFor(PaletteChoice choice, const BuiltIns& builtIns, const Palette& adaptive);

} // namespace tw
