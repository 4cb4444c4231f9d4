/*
 * Keeps one map's choices and tells listeners after each change. The listeners live in a Registry
 * that the model owns through a shared pointer, while each Subscription holds only a weak pointer
 * and an id, so neither side is left pointing at the other once one goes. Setters clamp or check
 * their input, update the state, move the markers with the size, and only then call tell, so every
 * listener sees the finished state.
 */
#include "MapModel.h"

#include "Error.h"
#include "Numbers.h"

#include <algorithm>
#include <utility>

namespace tw {

// Ids start at 1 and only grow, so an id never names two listeners, even after earlier ones are
// erased.
struct MapModel::Subscription::Registry {
    int nextId = 1;
    std::vector<std::pair<int, Listener>> listeners;
};

MapModel::Subscription& MapModel::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The old subscription moves into a temporary whose destructor erases its listener; the
        // moved-from `other` is left with an empty registry pointer, so its own destructor erases
        // nothing.
        Subscription gone(std::move(*this));
        registry_ = std::move(other.registry_);
        id_ = other.id_;
    }
    return *this;
}

MapModel::Subscription::~Subscription() {
    if (const auto registry = registry_.lock()) {
        auto& all = registry->listeners;
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [this](const auto& entry) { return entry.first == id_; }),
                  all.end());
    }
}

MapModel::MapModel(std::shared_ptr<const BuiltIns> builtIns)
    : builtIns_(std::move(builtIns)), registry_(std::make_shared<Subscription::Registry>()) {
    if (!builtIns_) throw Error("A map needs the built-in data.");
    markers_.reset(size_.width, size_.height);
}

MapModel::~MapModel() = default;

MapModel::Subscription MapModel::subscribe(Listener listener) const {
    const int id = registry_->nextId++;
    registry_->listeners.emplace_back(id, std::move(listener));
    return Subscription(registry_, id);
}

void MapModel::tell(Change change) {
    // A listener may subscribe or unsubscribe while it hears of a change: tell the ones
    // there now, each only while it is still subscribed.
    std::vector<int> ids;
    // The ids are copied first, so a listener added during the loop is not told of this change,
    // and one removed before its turn is skipped by the search below.
    for (const auto& entry : registry_->listeners)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto& all = registry_->listeners;
        const auto at = std::find_if(all.begin(), all.end(),
                                     [id](const auto& entry) { return entry.first == id; });
        if (at == all.end()) continue;
        // The listener is copied out because subscribing or unsubscribing inside the call can
        // shift or reallocate the vector under a reference.
        const Listener listener = at->second;
        listener(change);
    }
}

void MapModel::setPicture(std::string file, SharedPicture picture, const Palette& adaptive) {
    if (picture.empty() || picture.pixels.width < 1 || picture.pixels.height < 1)
        throw Error("The picture has no pixels.");
    pictureFile_ = std::move(file);
    picture_ = std::move(picture);
    adaptive_ = adaptive;
    const GridSize initial = initialSize();
    // A side of 1000 pixels gives 1000 / 32 + 1 = 32 grids, and one of 8192 pixels gives 257, cut
    // to 254; the markers are then stretched to keep their relative places.
    size_ = {std::min(initial.width, kMaxGrids), std::min(initial.height, kMaxGrids)};
    markers_.stretch(size_.width, size_.height);
    tell(Change::Picture);
}

GridSize MapModel::initialSize() const {
    return {initialGrids(picture_.pixels.width), initialGrids(picture_.pixels.height)};
}

void MapModel::setSize(GridSize size) {
    size.width = std::clamp(size.width, 1, kMaxGrids);
    size.height = std::clamp(size.height, 1, kMaxGrids);
    // An unchanged size tells nothing; 300 x 0 has already become 254 x 1 by this comparison.
    if (size == size_) return;
    size_ = size;
    markers_.stretch(size_.width, size_.height);
    tell(Change::Size);
}

void MapModel::applyTypedSize(double width, double height) {
    // Clamping comes before rounding, so 30.4 becomes 31, 48.5 rounds to 48 and 49.5 to 50. The
    // two setSize calls can tell Change::Size twice, the first time with only the width new.
    width = std::clamp<double>(width, kMinGridsWide, kMaxGrids);
    height = std::clamp<double>(height, kMinGridsHigh, kMaxGrids);
    setSize({static_cast<int>(roundHalfEven(width)), size_.height});
    setSize({size_.width, static_cast<int>(roundHalfEven(height))});
}

void MapModel::resetToInitialSize() {
    const GridSize initial = initialSize();
    const GridSize cut{std::min(initial.width, kMaxGrids), std::min(initial.height, kMaxGrids)};
    // An unchanged size still tells Change::Size, which setSize alone would skip.
    if (cut == size_) {
        tell(Change::Size);
        return;
    }
    setSize(cut);
}

void MapModel::setLegalMinimum() {
    setSize({kLegalGrids, kLegalGrids});
}

bool MapModel::belowLegalMinimum() const {
    return size_.width < kLegalGrids || size_.height < kLegalGrids;
}

void MapModel::choosePalette(PaletteChoice choice) {
    palette_ = choice;
    tell(Change::Palette);
}

const Palette& MapModel::currentPalette() const {
    return paletteFor(palette_, *builtIns_, adaptive_);
}

void MapModel::setGeneration(Generation generation) {
    if (generation == generation_) return;
    generation_ = generation;
    tell(Change::Generation);
}

void MapModel::setMission(MissionKind mission) {
    if (mission == mission_) return;
    mission_ = mission;
    tell(Change::Mission);
}

void MapModel::resetMarkers() {
    markers_.reset(size_.width, size_.height);
    tell(Change::Markers);
}

void MapModel::dragMarker(MarkerKind kind, int i, float x, float y, float grabX, float grabY) {
    if (i < 0 || i > 7) throw Error("There is no marker " + std::to_string(i) + ".");
    markers_.drag(kind, i, x, y, grabX, grabY, size_.width, size_.height);
    tell(Change::Markers);
}

void MapModel::placeMarker(MarkerKind kind, int i, GridPoint centre) {
    if (i < 0 || i > 7) throw Error("There is no marker " + std::to_string(i) + ".");
    // Edges count as on the map: on a 48 x 48 map every centre from 0 to 48 on each side passes.
    if (centre.x < 0 || centre.x > size_.width || centre.y < 0 || centre.y > size_.height)
        throw Error("The marker's place " + std::to_string(centre.x) + "," +
                    std::to_string(centre.y) + " lies outside the map of " +
                    std::to_string(size_.width) + " x " + std::to_string(size_.height) + " grids.");
    markers_.placeCentre(kind, i, centre.x, centre.y, size_.width, size_.height);
    tell(Change::Markers);
}

void MapModel::setAttribute(int attribute) {
    attribute = std::clamp(attribute, 0, kLastAttribute);
    if (attribute == attribute_) return;
    attribute_ = attribute;
    tell(Change::Attribute);
}

// No Change value covers the dither device, so no listener is told.
void MapModel::setDitherDevice(DitherDevice device) {
    ditherDevice_ = device;
}

void MapModel::restoreDefaults() {
    // Each step tells its own change. The markers are reset before the size moves, so the stretch
    // carries their default fractions over to the new size.
    choosePalette(PaletteChoice::Adaptive);
    setMission(MissionKind::Custom);
    setGeneration(Generation::Ordered);
    resetMarkers();
    if (pictureLoaded())
        resetToInitialSize();
    else
        setSize({kMaxGrids, kMaxGrids});
}

MapSettings MapModel::settings() const {
    MapSettings s;
    s.width = size_.width;
    s.height = size_.height;
    s.palette = palette_;
    s.generation = generation_;
    s.mission = mission_;
    s.attribute = attribute_;
    s.positions = markers_.filePositions();
    s.ditherDevice = ditherDevice_;
    return s;
}

} // namespace tw
