/*
 * Gathers what an export needs into one ExportJob: the tile source takes the picture's pixels, the
 * chosen palette and conversion and the dither device, while the settings, the picture's owner and
 * the built-ins ride along. kmInfo() reads mission, attribute and positions from the settings but
 * size and palette from the tiles, so the KM file describes the pixels actually converted.
 */
#include "MapJob.h"

#include "Error.h"

namespace tw {

KmMapInfo ExportJob::kmInfo() const {
    KmMapInfo map;
    map.mission = settings.mission;
    map.width = tiles.width;
    map.height = tiles.height;
    map.attribute = settings.attribute;
    map.positions = settings.positions;
    map.palette = tiles.palette;
    return map;
}

ExportJob buildJob(const MapSettings& settings, std::shared_ptr<const BuiltIns> builtIns,
                   const Palette& adaptive, const SharedPicture& picture,
                   const Libraries& libraries) {
    ExportJob job;
    job.tiles.picture = picture.pixels;
    job.tiles.width = settings.width;
    job.tiles.height = settings.height;
    // builtIns is dereferenced here, before it is moved into the job at the end.
    job.tiles.palette = paletteFor(settings.palette, *builtIns, adaptive);
    job.tiles.conversion = conversionFor(settings.palette, settings.generation);
    job.tiles.ditherDevice = settings.ditherDevice;
    job.tiles.libraries = &libraries;
    job.settings = settings;
    job.pictureOwner = picture.owner;
    job.builtIns = std::move(builtIns);
    return job;
}

ExportJob buildJob(const MapModel& model, const Libraries& libraries) {
    if (!model.pictureLoaded()) throw Error("There is no picture to make a map of.");
    return buildJob(model.settings(), model.sharedBuiltIns(), model.adaptivePalette(),
                    model.picture(), libraries);
}

std::string describeSettings(const MapSettings& settings) {
    return std::to_string(settings.width) + " x " + std::to_string(settings.height) +
           " grids \u2013 " + paletteCaption(settings.palette) + " \u2013 " +
           conversionName(conversionFor(settings.palette, settings.generation));
}

} // namespace tw
