/*
 * Holds the main window's shared state and fills it at start-up: loadBuiltIns reads the template
 * blocks and the three terrain palettes through lookups the caller supplies, setLimitsFromFrame
 * turns the preview's frame into limits on its outer size, and palette maps a choice to one of the
 * stored palettes.
 */
#include "MapDocument.h"

#include "Error.h"

#include <algorithm>

namespace tw {

// The limits are the frame plus grids at one pixel per grid: a frame of 4 x 4 gives a minimum of
// 35 x 28 and a maximum of 258 x 258.
void MapDocument::setLimitsFromFrame(std::int32_t borderWidth, std::int32_t borderHeight) {
    BorderWidth = borderWidth;
    BorderHeight = borderHeight;
    MinWidth = borderWidth + kMinGridsWide;
    MinHeight = borderHeight + kMinGridsHigh;
    MaxWidth = borderWidth + kMaxGrids;
    MaxHeight = borderHeight + kMaxGrids;
}

const Palette& MapDocument::palette(PaletteChoice choice) const {
    switch (choice) {
    case PaletteChoice::Highland:
        return HighlandPalette;
    case PaletteChoice::Urban:
        return UrbanPalette;
    case PaletteChoice::Desert:
        return DesertPalette;
    case PaletteChoice::Grey:
        return GreyPalette;
    case PaletteChoice::Adaptive:
        break;
    }
    return AdaptivePalette;
}

void loadBuiltIns(MapDocument& doc, const BuiltInResources& resources) {
    doc.KmPartCST0MCR0 = resources.byName("KMPART", "CST0MCR0");
    doc.KmPartTEXTAUTH = resources.byName("KMPART", "TEXTAUTH");
    doc.KmPartCSTOMLTI = resources.byName("KMPART", "CSTOMLTI");
    doc.ReservedColor0 = {0, 0, 0x58, 0}; // dark red, like entry 0 of the terrain palettes
    doc.ReservedColor1 = {0, 0, 0, 0};    // black, like their entry 1
    Palette* const terrain[3] = {&doc.HighlandPalette, &doc.UrbanPalette, &doc.DesertPalette};
    // PAL ids 1, 2 and 3 fill Highland, Urban and Desert in that order; a wrong length throws
    // before anything is copied into that palette.
    for (int id = 1; id <= 3; ++id) {
        const Bytes bytes = resources.byId("PAL", id);
        if (bytes.size() != 1024)
            throw Error("The palette resource PAL #" + std::to_string(id) + " is " +
                        std::to_string(bytes.size()) + " bytes long, not 1024.");
        std::copy(bytes.begin(), bytes.end(), terrain[id - 1]->begin());
    }
    doc.GreyPalette = makeGreyPalette();
}

} // namespace tw
