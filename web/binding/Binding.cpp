// The core as the browser page's worker sees it (embind): one Session per worker, plain
// numbers, strings and typed arrays across. Every rule and every pixel comes from the
// core; a C++ error becomes a JavaScript Error carrying its description.
#include "DecodedPixels.h"
#include "HelperRows.h"
#include "JsDeflate.h"
#include "Numbers.h"
#include "ResultPicture.h"
#include "Session.h"
#include "SizeGrips.h"
#include "WindowTexts.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

namespace tw::web {
namespace {

using emscripten::val;

// The description of the error being handled, kept where no unwinding must free it:
// throwing into JavaScript skips C++ destructors.
char lastError[512];

[[noreturn]] void throwToJs() {
    val::global("Error").new_(val(static_cast<const char*>(lastError))).throw_();
}

// Runs `f`; a C++ exception becomes a JavaScript Error once its handler is done.
template <typename F> auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        std::snprintf(lastError, sizeof lastError, "%s", e.what());
    } catch (...) {
        std::snprintf(lastError, sizeof lastError, "%s", "An unknown error happened.");
    }
    throwToJs();
}

// An address in the module's memory as JavaScript reads it: unsigned, also above 2 GiB.
double address(const void* p) {
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(p));
}

// The block JavaScript fills before a call that reads it (scratch()).
Bytes& scratchBlock() {
    static Bytes block;
    return block;
}

val bytesOf(const std::uint8_t* data, std::size_t size) {
    // A copy that belongs to JavaScript: the module's memory may move when it grows.
    val view(emscripten::typed_memory_view(size, data));
    return val::global("Uint8Array").new_(view);
}

val pointOf(GridPoint p) {
    val o = val::object();
    o.set("x", p.x);
    o.set("y", p.y);
    return o;
}

val placesOf(const std::array<MarkerPlace, 8>& places) {
    val a = val::array();
    for (std::size_t i = 0; i < places.size(); ++i) {
        val o = val::object();
        o.set("left", places[i].left);
        o.set("top", places[i].top);
        a.set(i, o);
    }
    return a;
}

val settingsOf(const MapSettings& s) {
    val o = val::object();
    o.set("width", s.width);
    o.set("height", s.height);
    o.set("palette", static_cast<int>(s.palette));
    o.set("generation", static_cast<int>(s.generation));
    o.set("mission", static_cast<int>(s.mission));
    o.set("attribute", s.attribute);
    val positions = val::array();
    for (std::size_t i = 0; i < s.positions.size(); ++i)
        positions.set(i, pointOf(s.positions[i]));
    o.set("positions", positions);
    return o;
}

PaletteChoice paletteChoice(int choice) {
    if (choice < 0 || choice > static_cast<int>(PaletteChoice::Grey))
        throw Error("There is no palette " + std::to_string(choice) + ".");
    return static_cast<PaletteChoice>(choice);
}

MarkerKind markerKind(int kind) {
    return kind == 0 ? MarkerKind::Start : MarkerKind::Bunker;
}

class Api {
  public:
    Api() : session_(guarded([] { return std::make_unique<Session>("/resources"); })) {}

    // The model as the page shows it.
    val state() const {
        const MapModel& m = session_->model();
        val o = val::object();
        o.set("pictureLoaded", m.pictureLoaded());
        o.set("pictureFile", m.pictureFile());
        o.set("pictureWidth", m.picture().pixels.width);
        o.set("pictureHeight", m.picture().pixels.height);
        o.set("width", m.size().width);
        o.set("height", m.size().height);
        o.set("belowLegalMinimum", m.belowLegalMinimum());
        o.set("palette", static_cast<int>(m.paletteChoice()));
        o.set("currentPalette", bytesOf(m.currentPalette().data(), m.currentPalette().size()));
        o.set("generation", static_cast<int>(m.generation()));
        o.set("mission", static_cast<int>(m.mission()));
        o.set("attribute", m.attribute());
        val markers = val::object();
        markers.set("start", placesOf(m.markers().start));
        markers.set("bunker", placesOf(m.markers().bunker));
        o.set("markers", markers);
        o.set("settings", settingsOf(m.settings()));
        return o;
    }

    unsigned takeChanges() { return session_->takeChanges(); }

    double preparePicture(int width, int height, const std::string& name) {
        return guarded([&] { return address(session_->preparePicture(width, height, name)); });
    }
    void acceptPicture() {
        guarded([&] { session_->acceptPicture(); });
    }
    void discardPicture() { session_->discardPicture(); }

    void applyTypedSize(const std::string& width, const std::string& height) {
        guarded([&] {
            session_->model().applyTypedSize(readNumberLenient(width), readNumberLenient(height));
        });
    }
    // A grip asks for a width and/or a height (NaN: that side stays).
    void gripResize(double width, double height) {
        guarded([&] {
            MapModel& m = session_->model();
            std::optional<double> w, h;
            if (width == width) w = width;
            if (height == height) h = height;
            m.setSize(gripSize(m.size(), w, h));
        });
    }
    void resetToInitialSize() {
        guarded([&] { session_->model().resetToInitialSize(); });
    }
    void setLegalMinimum() {
        guarded([&] { session_->model().setLegalMinimum(); });
    }
    void choosePalette(int choice) {
        guarded([&] { session_->model().choosePalette(paletteChoice(choice)); });
    }
    void setGeneration(int generation) {
        guarded([&] {
            if (generation < 0 || generation > static_cast<int>(Generation::Diffusion))
                throw Error("There is no generation " + std::to_string(generation) + ".");
            session_->model().setGeneration(static_cast<Generation>(generation));
        });
    }
    void setMission(int mission) {
        guarded([&] {
            session_->model().setMission(mission == 1 ? MissionKind::Multiplayer
                                                      : MissionKind::Custom);
        });
    }
    void resetMarkers() {
        guarded([&] { session_->model().resetMarkers(); });
    }
    // One drag step of a marker: the pointer and the grab point relative to the marker, in
    // 1/15 grid.
    void dragMarker(int kind, int i, double x, double y, double grabX, double grabY) {
        guarded([&] {
            session_->model().dragMarker(markerKind(kind), i, static_cast<float>(x),
                                         static_cast<float>(y), static_cast<float>(grabX),
                                         static_cast<float>(grabY));
        });
    }
    // Marker i's centre at grid (x, y), which must lie on the map.
    void placeMarker(int kind, int i, int x, int y) {
        guarded([&] { session_->model().placeMarker(markerKind(kind), i, {x, y}); });
    }
    void setAttribute(int attribute) {
        guarded([&] { session_->model().setAttribute(attribute); });
    }
    void restoreDefaults() {
        guarded([&] { session_->model().restoreDefaults(); });
    }

    // Conversion.
    void startConversion(int firstRow, int lastRow) {
        guarded([&] {
            std::optional<RowBand> band;
            if (firstRow >= 0) band = RowBand{firstRow, lastRow};
            session_->startConversion(band);
        });
    }
    val jobSettings() const {
        val o = settingsOf(session_->model().settings());
        const Palette& adaptive = session_->model().adaptivePalette();
        o.set("adaptive", bytesOf(adaptive.data(), adaptive.size()));
        return o;
    }
    bool convertRow() {
        return guarded([&] { return session_->convertRow(); });
    }
    int rowsDone() const { return session_->rowsDone(); }
    int rows() const { return session_->rows(); }
    bool converting() const { return session_->converting(); }
    // Grid rows a helper converted, which the caller put in scratch().
    void putRows(int firstRow, int count) {
        guarded([&] { session_->putRows(firstRow, scratchBlock().data(), count); });
    }
    // The helper's share: whether the conversion in progress has one, the job's palette
    // and conversion for the helper, and the stretched pixels of its rows.
    bool shareable() const { return session_->shareable(); }
    val sharedJob() const {
        return guarded([&] {
            const TileSource& t = session_->conversionSource();
            val o = val::object();
            o.set("widthGrids", t.width);
            o.set("heightGrids", t.height);
            o.set("conversion", static_cast<int>(t.conversion));
            o.set("palette", bytesOf(t.palette.data(), t.palette.size()));
            return o;
        });
    }
    val stretchedRows(int firstRow, int count) {
        return guarded([&] {
            const Bytes pixels = session_->stretchedRows(firstRow, count);
            return bytesOf(pixels.data(), pixels.size());
        });
    }
    void completeConversion() {
        guarded([&] { session_->completeConversion(); });
    }
    void cancelConversion() { session_->cancelConversion(); }

    // The result.
    val resultInfo() const {
        const TileImage& r = session_->result();
        val o = val::object();
        o.set("present", !r.empty());
        o.set("widthGrids", r.widthGrids());
        o.set("heightGrids", r.heightGrids());
        o.set("upToDate", session_->resultUpToDate());
        o.set("settings", settingsOf(session_->resultSettings()));
        return o;
    }
    // The result's pixels as RGBA: map pixels [x, x + w) x [y, y + h) one for one at a
    // zoom of 1 or more, or view pixels of the map shown at `zoom` below 1.
    // Pixels outside the map stay transparent.
    val renderView(double zoom, int x, int y, int w, int h) const {
        return guarded([&] {
            if (w < 0 || h < 0 || static_cast<std::int64_t>(w) * h > (std::int64_t{1} << 26))
                throw Error("The view asked for too large a picture.");
            Bytes rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
            const ShownPicture out{rgba.data(), static_cast<std::ptrdiff_t>(w) * 4,
                                   ShownPixel::Rgba};
            if (zoom >= 1)
                showPixels(session_->result(), {x, y, w, h}, out);
            else
                showAveraged(session_->result(), zoom, {x, y, w, h}, out);
            return bytesOf(rgba.data(), rgba.size());
        });
    }

    // The files, as views of the module's memory that stay valid until releaseFile() or
    // the next call into the module: the caller hands them to a Blob at once, so that the
    // largest KM file is not copied twice more.
    val kmFile() {
        return guarded([&] {
            file_ = session_->kmFile();
            return val(emscripten::typed_memory_view(file_.size(), file_.data()));
        });
    }
    val pngFile() {
        return guarded([&] {
            JsDeflate deflate;
            file_ = session_->pngFile(deflate);
            return val(emscripten::typed_memory_view(file_.size(), file_.data()));
        });
    }
    void releaseFile() { Bytes().swap(file_); }

  private:
    std::unique_ptr<Session> session_;
    Bytes file_;
};

// The window's texts: id, caption, chineseTip, englishTip; and the two long labels.
val texts() {
    val o = val::object();
    for (const WindowText& t : windowTexts()) {
        val e = val::object();
        e.set("caption", std::string(t.caption));
        e.set("chineseTip", std::string(t.chineseTip));
        e.set("englishTip", std::string(t.englishTip));
        o.set(t.id, e);
    }
    o.set("sizeRules", std::string(sizeRulesLines()));
    o.set("usageNote", std::string(usageNoteLines()));
    return o;
}

val limits() {
    val o = val::object();
    o.set("minWide", kMinGridsWide);
    o.set("minHigh", kMinGridsHigh);
    o.set("legal", kLegalGrids);
    o.set("max", kMaxGrids);
    o.set("maxExport", kMaxExportGrids);
    o.set("lastAttribute", kLastAttribute);
    o.set("markerHalf", kMarkerHalf);
    o.set("pictureLimitMb", kPictureLimitMb);
    val captions = val::array();
    for (int i = 0; i < 8; ++i)
        captions.set(i, std::string(kStartMarkerCaptions[i]));
    o.set("startCaptions", captions);
    o.set("bunkerCaption", std::string(kBunkerMarkerCaption));
    return o;
}

// A helper's work: `count` grid rows of stretched pixels, which the caller put at
// `pixels` (from scratch()), converted as the job that made them converts them.
val convertStretched(double pixels, int widthGrids, int count, const val& palette, int conversion) {
    return guarded([&] {
        Palette entries{};
        const auto bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(palette);
        if (bytes.size() != entries.size()) throw Error("A palette has 1024 bytes.");
        std::copy(bytes.begin(), bytes.end(), entries.begin());
        static HelperRows helper;
        const Bytes tiles = helper.convert(
            reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(pixels)), widthGrids,
            count, entries, static_cast<TileConversion>(conversion));
        return bytesOf(tiles.data(), tiles.size());
    });
}

// Room for `size` bytes that the caller fills before a call that reads them (putRows,
// convertStretched); one block, kept until the next call.
double scratch(double size) {
    return guarded([&] {
        scratchBlock().resize(static_cast<std::size_t>(size));
        return address(scratchBlock().data());
    });
}

int keyStep(bool shift, bool ctrl, bool alt) {
    return gripKeyStep(shift, ctrl, alt);
}

// The built-in icon strip of the attribute picker, as its file's bytes.
val iconStrip() {
    return guarded([] {
        std::ifstream in("/resources/attr_icons.bmp", std::ios::binary);
        const Bytes bmp{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bmp.empty()) throw Error("The attribute icons are missing.");
        return bytesOf(bmp.data(), bmp.size());
    });
}

} // namespace
} // namespace tw::web

EMSCRIPTEN_BINDINGS(tilewright) {
    using namespace tw::web;
    emscripten::class_<Api>("Session")
        .constructor<>()
        .function("state", &Api::state)
        .function("takeChanges", &Api::takeChanges)
        .function("preparePicture", &Api::preparePicture)
        .function("acceptPicture", &Api::acceptPicture)
        .function("discardPicture", &Api::discardPicture)
        .function("applyTypedSize", &Api::applyTypedSize)
        .function("gripResize", &Api::gripResize)
        .function("resetToInitialSize", &Api::resetToInitialSize)
        .function("setLegalMinimum", &Api::setLegalMinimum)
        .function("choosePalette", &Api::choosePalette)
        .function("setGeneration", &Api::setGeneration)
        .function("setMission", &Api::setMission)
        .function("resetMarkers", &Api::resetMarkers)
        .function("dragMarker", &Api::dragMarker)
        .function("placeMarker", &Api::placeMarker)
        .function("setAttribute", &Api::setAttribute)
        .function("restoreDefaults", &Api::restoreDefaults)
        .function("startConversion", &Api::startConversion)
        .function("jobSettings", &Api::jobSettings)
        .function("convertRow", &Api::convertRow)
        .function("rowsDone", &Api::rowsDone)
        .function("rows", &Api::rows)
        .function("converting", &Api::converting)
        .function("putRows", &Api::putRows)
        .function("shareable", &Api::shareable)
        .function("sharedJob", &Api::sharedJob)
        .function("stretchedRows", &Api::stretchedRows)
        .function("completeConversion", &Api::completeConversion)
        .function("cancelConversion", &Api::cancelConversion)
        .function("resultInfo", &Api::resultInfo)
        .function("renderView", &Api::renderView)
        .function("kmFile", &Api::kmFile)
        .function("pngFile", &Api::pngFile)
        .function("releaseFile", &Api::releaseFile);
    emscripten::function("texts", &texts);
    emscripten::function("limits", &limits);
    emscripten::function("gripKeyStep", &keyStep);
    emscripten::function("convertStretched", &convertStretched);
    emscripten::function("scratch", &scratch);
    emscripten::function("iconStrip", &iconStrip);
}
