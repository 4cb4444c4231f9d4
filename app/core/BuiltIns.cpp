/*
 * Reads the program's built-in data through a ResourceSource (files in a folder, or functions the
 * caller supplies) into one BuiltIns that is then shared read-only. resourcesInFolder maps a type
 * and a name or id to a file path. loadBuiltIns pulls the template blocks and the terrain palettes
 * through that source and fills the reserved colours and the grey palette itself. paletteFor later
 * picks one of those palettes, or the caller's adaptive one, by choice.
 */
#include "BuiltIns.h"

#include "Error.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tw {
namespace {

Bytes readResourceFile(const std::string& path, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("The resource " + what + " is missing.");
    // The extra parentheses stop this from parsing as a function declaration; the whole file is
    // read as raw bytes.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("The resource " + what + " could not be read.");
    return bytes;
}

} // namespace

ResourceSource resourcesInFolder(const std::string& folder) {
    return {[folder](const std::string& type, const std::string& name) {
                return readResourceFile(folder + "/" + type + "/" + name,
                                        type + " \"" + name + "\"");
            },
            [folder](const std::string& type, int id) {
                // For id 2 under folder res, this reads res/PAL/2.pal, and a failure names it PAL
                // #2.
                return readResourceFile(folder + "/" + type + "/" + std::to_string(id) + ".pal",
                                        type + " #" + std::to_string(id));
            }};
}

std::shared_ptr<const BuiltIns> loadBuiltIns(const ResourceSource& resources) {
    auto b = std::make_shared<BuiltIns>();
    b->KmPartCST0MCR0 = resources.byName("KMPART", "CST0MCR0");
    b->KmPartTEXTAUTH = resources.byName("KMPART", "TEXTAUTH");
    b->KmPartCSTOMLTI = resources.byName("KMPART", "CSTOMLTI");
    b->ReservedColor0 = {0, 0, 0x58, 0}; // dark red, like entry 0 of the terrain palettes
    b->ReservedColor1 = {0, 0, 0, 0};    // black, like their entry 1
    Palette* const terrain[3] = {&b->HighlandPalette, &b->UrbanPalette, &b->DesertPalette};
    for (int id = 1; id <= 3; ++id) {
        const Bytes bytes = resources.byId("PAL", id);
        // The size is checked before the copy, because std::copy into the 1024-byte palette has no
        // bound of its own.
        if (bytes.size() != 1024)
            throw Error("The palette resource PAL #" + std::to_string(id) + " is " +
                        std::to_string(bytes.size()) + " bytes long, not 1024.");
        std::copy(bytes.begin(), bytes.end(), terrain[id - 1]->begin());
    }
    b->GreyPalette = makeGreyPalette();
    return b;
}

const Palette& paletteFor(PaletteChoice choice, const BuiltIns& builtIns, const Palette& adaptive) {
    switch (choice) {
    case PaletteChoice::Highland:
        return builtIns.HighlandPalette;
    case PaletteChoice::Urban:
        return builtIns.UrbanPalette;
    case PaletteChoice::Desert:
        return builtIns.DesertPalette;
    case PaletteChoice::Grey:
        return builtIns.GreyPalette;
    case PaletteChoice::Adaptive:
        break;
    }
    // Adaptive, and any value outside the listed cases, returns the caller's palette by reference,
    // so that palette must outlive the use of the result.
    return adaptive;
}

} // namespace tw
