// What a user chooses for a map, and the limits those choices keep to.
#pragma once

#include "Markers.h"
#include "Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tw {

// One grid of the map is a tile of 32 x 32 pixels, 1024 palette indexes.
inline constexpr int kTileSide = 32;
inline constexpr std::size_t kTileBytes = 1024;

// Map size limits in grids.
inline constexpr int kMinGridsWide = 31; // the least that typed sizes and the grips give
inline constexpr int kMinGridsHigh = 24;
inline constexpr int kLegalGrids = 48;      // below this on a side a warning shows
inline constexpr int kMaxGrids = 254;       // the most a map can be made
inline constexpr int kMaxExportGrids = 251; // a KM file's size byte holds w + 4 <= 255

// The default terrain attribute runs from 0 to this.
inline constexpr int kLastAttribute = 35;

// (pixels div 32) + 1 grids for a picture side, also for exact multiples of 32.
inline int initialGrids(int pixels) {
    return pixels / 32 + 1;
}

struct GridSize {
    int width = 0; // grids
    int height = 0;
    bool operator==(const GridSize&) const = default;
};

enum class MissionKind : std::uint32_t { Custom = 0, Multiplayer = 1 };

// How the picture's colours become palette indexes: the nearest colour, ordered
// dithering, or error diffusion. The grey palette takes the grey level for the first two,
// and diffuses the grey level for the third.
enum class Generation { Nearest, Ordered, Diffusion };

// The caption of the generation's option: "No dithering(fast)", "Dither(fancy)",
// "Smooth(diffusion)".
const char* generationCaption(Generation generation);

// Who dithers: the library's own choice, always the CPU, or the graphics card.
enum class DitherDevice : std::int32_t { Auto = 0, Cpu = 1, Gpu = 2 };

// Every choice of one map, as the map model holds it.
struct MapSettings {
    int width = 0;  // grids
    int height = 0; // grids
    PaletteChoice palette = PaletteChoice::Adaptive;
    Generation generation = Generation::Ordered;
    MissionKind mission = MissionKind::Custom;
    int attribute = 0;
    // Start markers 0..7, then bunker markers 0..7: rounded centres (MarkerSet::filePositions).
    std::array<GridPoint, 16> positions{};
    DitherDevice ditherDevice = DitherDevice::Auto;
};

} // namespace tw
