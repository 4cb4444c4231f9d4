// The one place that turns a map's settings into the job the pipeline runs: the window's
// export, its result window, the command line and the browser page all build their jobs
// here, from the map model.
#pragma once

#include "BuiltIns.h"
#include "KmWriter.h"
#include "Libraries.h"
#include "MapModel.h"
#include "MapSettings.h"
#include "SharedPicture.h"
#include "TilePipeline.h"

#include <memory>
#include <string>

namespace tw {

// Everything one conversion of a map and its files need; self-contained and read-only, so
// it may run on any thread.
struct ExportJob {
    TileSource tiles;                         // everything that decides the pixels
    MapSettings settings;                     // the choices the job was built from
    std::shared_ptr<const void> pictureOwner; // keeps tiles.picture's pixels alive
    std::shared_ptr<const BuiltIns> builtIns; // the template blocks of the KM file

    // What the KM file stores besides the tiles.
    KmMapInfo kmInfo() const;
};

// The job for `settings`: the palette that settings.palette chooses (a built-in one or
// `adaptive`), the conversion that the palette and the generation choose, the picture
// read in place, the Dither functions from `libraries`.
ExportJob buildJob(const MapSettings& settings, std::shared_ptr<const BuiltIns> builtIns,
                   const Palette& adaptive, const SharedPicture& picture,
                   const Libraries& libraries);

// The job of `model` as it is now; an error without a picture.
ExportJob buildJob(const MapModel& model, const Libraries& libraries);

// The title of a result: "64 x 48 grids – Highland palette – dithered".
std::string describeSettings(const MapSettings& settings);

} // namespace tw
