#include "MapJob.h"

namespace tw {

ExportJob buildJob(const MapSettings& settings, const MapDocument& doc,
                   const SharedPicture& picture, const std::string& libraryFolder,
                   const std::string& target) {
    ExportJob job;
    job.map.mission = settings.mission;
    job.map.width = settings.width;
    job.map.height = settings.height;
    job.map.attribute = settings.attribute;
    job.map.positions = settings.positions;
    job.map.palette = doc.CurrentPalette;
    job.conversion = chooseConversion(settings.palette == PaletteChoice::Grey, settings.dither);
    job.ditherDevice = settings.ditherDevice;
    job.libraryFolder = libraryFolder;
    job.picture = picture.pixels;
    job.pictureOwner = picture.owner;
    job.target = target;
    return job;
}

std::string describeSettings(const MapSettings& settings) {
    std::string conversion;
    switch (chooseConversion(settings.palette == PaletteChoice::Grey, settings.dither)) {
    case TileConversion::Grey:
        conversion = "grey levels";
        break;
    case TileConversion::Nearest:
        conversion = "nearest colour";
        break;
    case TileConversion::Dithered:
        conversion = "dithered";
        break;
    }
    return std::to_string(settings.width) + " x " + std::to_string(settings.height) +
           " grids \u2013 " + paletteCaption(settings.palette) + " \u2013 " + conversion;
}

} // namespace tw
