// One map as a user makes it: its picture (shared, read in place), its size in grids, the
// palette, the generation, the mission kind, the sixteen markers and the default
// attribute, with every rule on them: the size limits, the picture's initial size, the
// legal minimum, markers that keep their places relative to the map when its size
// changes, and the defaults. Every front end (the window, the command line, the browser
// page) reads and changes the map through this model, and every view follows it: each
// change is told to the listeners, once, after it is complete.
#pragma once

#include "BuiltIns.h"
#include "Libraries.h"
#include "MapSettings.h"
#include "Markers.h"
#include "SharedPicture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw {

class MapModel {
  public:
    enum class Change { Picture, Size, Palette, Generation, Mission, Markers, Attribute };
    using Listener = std::function<void(Change)>;

    // Ends a subscription when it goes, whichever of it and the model goes first.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

      private:
        friend class MapModel;
        struct Registry;
        Subscription(std::weak_ptr<Registry> registry, int id)
            : registry_(std::move(registry)), id_(id) {}
        std::weak_ptr<Registry> registry_;
        int id_ = 0;
    };

    // A map of the largest size, no picture, the adaptive palette (all black until a
    // picture comes), ordered dithering, a custom mission, the markers in their default
    // places and attribute 0.
    explicit MapModel(std::shared_ptr<const BuiltIns> builtIns);
    ~MapModel();
    MapModel(const MapModel&) = delete;
    MapModel& operator=(const MapModel&) = delete;

    Subscription subscribe(Listener listener) const;

    const BuiltIns& builtIns() const { return *builtIns_; }

    // The picture.
    bool pictureLoaded() const { return !picture_.empty(); }
    const SharedPicture& picture() const { return picture_; }
    const std::string& pictureFile() const { return pictureFile_; }
    const Palette& adaptivePalette() const { return adaptive_; }
    // A decoded picture and its adaptive palette become the map's: the map takes the
    // picture's initial size (cut to the largest) and the palette in force follows.
    // Tells Change::Picture.
    void setPicture(std::string file, SharedPicture picture, const Palette& adaptive);

    // The size in grids.
    GridSize size() const { return size_; }
    // The picture's initial size, (pixels div 32) + 1 grids per side, not cut to the
    // largest; 1 x 1 before any picture.
    GridSize initialSize() const;
    // Each side cut to 1 .. kMaxGrids; the markers keep their places relative to the map.
    // Tells Change::Size when the size changed.
    void setSize(GridSize size);
    // A size typed by the user: each side kept within the absolute minimum and the
    // maximum, rounded to whole grids (halves to even); the width is set before the height.
    void applyTypedSize(double width, double height);
    // The picture's initial size (cut to the largest); tells Change::Size even when the
    // size stays, so that views show it anew.
    void resetToInitialSize();
    // The legal minimum, 48 x 48.
    void setLegalMinimum();
    // Below the legal minimum on either side: a map that may not load.
    bool belowLegalMinimum() const;

    // The palette.
    PaletteChoice paletteChoice() const { return palette_; }
    // Tells Change::Palette, also when the choice stays (views show the palette anew).
    void choosePalette(PaletteChoice choice);
    // The palette in force: the chosen one's entries, as the KM file will hold them.
    const Palette& currentPalette() const;

    Generation generation() const { return generation_; }
    void setGeneration(Generation generation);

    MissionKind mission() const { return mission_; }
    void setMission(MissionKind mission);

    // The markers, their places in grids of the current size.
    const MarkerSet& markers() const { return markers_; }
    // Every marker at its default place for the current size.
    void resetMarkers();
    // One step of dragging marker i: the pointer at (x, y) relative to the marker and the
    // grab point, both in 1/15 grid (see MarkerSet::drag).
    void dragMarker(MarkerKind kind, int i, float x, float y, float grabX, float grabY);
    // Marker i's centre at `centre`, which must lie on the map, edges included.
    void placeMarker(MarkerKind kind, int i, GridPoint centre);

    int attribute() const { return attribute_; }
    // Kept within 0 .. kLastAttribute.
    void setAttribute(int attribute);

    DitherDevice ditherDevice() const { return ditherDevice_; }
    void setDitherDevice(DitherDevice device);

    // "Set to default settings": the adaptive palette, a custom mission, ordered
    // dithering, the markers' default places, and the picture's initial size (the largest
    // map without a picture). The attribute stays.
    void restoreDefaults();

    MapSettings settings() const;
    const std::shared_ptr<const BuiltIns>& sharedBuiltIns() const { return builtIns_; }

  private:
    void tell(Change change);

    std::shared_ptr<const BuiltIns> builtIns_;
    std::shared_ptr<Subscription::Registry> registry_;
    SharedPicture picture_;
    std::string pictureFile_;
    Palette adaptive_{};
    GridSize size_{kMaxGrids, kMaxGrids};
    PaletteChoice palette_ = PaletteChoice::Adaptive;
    Generation generation_ = Generation::Ordered;
    MissionKind mission_ = MissionKind::Custom;
    MarkerSet markers_;
    int attribute_ = 0;
    DitherDevice ditherDevice_ = DitherDevice::Auto;
};

} // namespace tw
