// One place that turns the map's settings into the job the pipeline runs: the window's
// export, its result view and the command line all build their jobs here.
#pragma once

#include "MapDocument.h"
#include "Markers.h"
#include "TilePipeline.h"

#include <array>
#include <memory>
#include <string>

namespace tw {

// What the user chose for a map, as the window's controls or the command line say it.
struct MapSettings {
    int width = 0;  // grids
    int height = 0; // grids
    PaletteChoice palette = PaletteChoice::Adaptive;
    bool dither = true;
    MissionKind mission = MissionKind::Custom;
    int attribute = 0;
    // Start markers 0..7, then bunker markers 0..7: rounded centres (MarkerSet::filePositions).
    std::array<GridPoint, 16> positions{};
    DitherDevice ditherDevice = DitherDevice::Auto;
};

// A decoded picture shared with the jobs that read it: `pixels` stays valid while `owner`
// lives, so a job on another thread reads the window's picture in place, never a copy.
struct SharedPicture {
    bitmap::PixelView32 pixels;
    std::shared_ptr<const void> owner;
};

// The job for `settings`: the document's CurrentPalette (the palette in force, which
// selecting settings.palette put there), grey conversion for the grey palette, dithered
// or nearest colour otherwise. `target` is the KM file exportKm writes (may be empty).
ExportJob buildJob(const MapSettings& settings, const MapDocument& doc,
                   const SharedPicture& picture, const std::string& libraryFolder,
                   const std::string& target = {});

// The title of a result: "64 x 48 grids – Highland palette – dithered".
std::string describeSettings(const MapSettings& settings);

} // namespace tw
