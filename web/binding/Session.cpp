/*
 * Holds one page session: the built-ins, the MapModel, a pending picture, the conversion in
 * progress, and the last completed result. A picture arrives in order: preparePicture, then the
 * caller fills the buffer, then acceptPicture. A conversion runs startConversion, then convertRow
 * here and/or putRows from helpers, which stretchedRows feeds, until completeConversion finds
 * every grid row in. kmFile and pngFile need that result to match a freshly built job. Model
 * changes collect as bits that takeChanges hands out and clears.
 */
#include "Session.h"

#include "AdaptivePalette.h"
#include "DecodedPixels.h"
#include "Error.h"
#include "LinkedLibraries.h"
#include "MemoryExport.h"
#include "WindowTexts.h"

#include <cstring>
#include <new>

namespace tw::web {

// Conversions in the page report their progress through rowsDone(); nothing stops them
// from inside, the worker simply stops asking for rows.
class Session::Progress : public ExportProgress {
  public:
    // The worker stops a conversion by no longer calling convertRow, so every row may continue.
    bool rowDone(std::size_t, std::size_t) override { return true; }
};

namespace {

// The view and its owning pointer travel together, so the pixels live as long as the
// SharedPicture. Rows are width × 4 bytes with no padding.
SharedPicture sharedPixels(std::shared_ptr<std::uint8_t[]> pixels, int width, int height) {
    const bitmap::PixelView32 view{pixels.get(), width, height,
                                   static_cast<std::ptrdiff_t>(width) * 4};
    return {view, std::move(pixels)};
}

} // namespace

Session::Session(const std::string& resourceFolder)
    : builtIns_(loadBuiltIns(resourcesInFolder(resourceFolder))), model_(builtIns_) {
    // Each change sets the bit numbered by its value; a change of value 3, for example, sets 8.
    // Repeated changes of one kind before takeChanges leave a single bit.
    subscription_ = model_.subscribe(
        [this](MapModel::Change change) { changes_ |= 1u << static_cast<unsigned>(change); });
}

Session::~Session() = default;

unsigned Session::takeChanges() {
    const unsigned changes = changes_;
    changes_ = 0;
    return changes;
}

std::uint8_t* Session::preparePicture(int width, int height, const std::string& name) {
    // Clearing first means a rejected size leaves no earlier pending picture behind.
    discardPicture();
    checkPictureSize(width, height, name);
    try {
        // Left undefined: the caller writes every byte.
        pendingPicture_ =
            std::shared_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(width) *
                                                             static_cast<std::size_t>(height) * 4]);
    } catch (const std::bad_alloc&) {
        throw Error("Could not read the picture " + name +
                    ": there is not enough memory for its pixels.");
    }
    // The size and name are recorded only after the allocation has succeeded.
    pendingWidth_ = width;
    pendingHeight_ = height;
    pendingName_ = name;
    return pendingPicture_.get();
}

void Session::discardPicture() {
    pendingPicture_.reset();
    pendingWidth_ = pendingHeight_ = 0;
    pendingName_.clear();
}

void Session::acceptPicture() {
    if (!pendingPicture_) throw Error("No picture was prepared.");
    try {
        // The conversion works in place on the buffer the caller filled. The count passed is
        // pixels, width × height, not bytes.
        rgbaToPixelsOnWhite(pendingPicture_.get(), static_cast<std::size_t>(pendingWidth_) *
                                                       static_cast<std::size_t>(pendingHeight_));
        const SharedPicture picture =
            sharedPixels(std::move(pendingPicture_), pendingWidth_, pendingHeight_);
        const Palette adaptive =
            calculateBestPalette(picture.pixels, *builtIns_, LinkedLibraries::instance().octree());
        // A conversion of the old picture has nothing more to give.
        cancelConversion();
        model_.setPicture(pendingName_, picture, adaptive);
        discardPicture();
    } catch (...) {
        // A failure also drops the pending picture, so the caller must prepare it again.
        discardPicture();
        rethrowDescribed("open the picture");
    }
}

ExportJob Session::jobNow() const {
    return buildJob(model_, LinkedLibraries::instance());
}

void Session::startConversion(std::optional<RowBand> band) {
    cancelConversion();
    try {
        job_ = std::make_unique<ExportJob>(jobNow());
        // Without a band the run covers every grid row, 0 to the job's height.
        band_ = band.value_or(RowBand{0, job_->tiles.height});
        converting_ =
            std::make_unique<TileImage>(job_->tiles.width, job_->tiles.height, job_->tiles.palette);
        progress_ = std::make_unique<Progress>();
        run_ = std::make_unique<TileConversionRun>(job_->tiles, *progress_, band_.firstRow,
                                                   band_.lastRow);
        // rowsIn_ counts rows from both convertRow and putRows. completeConversion needs it to
        // equal the full map height, so rows outside a band must arrive through putRows.
        rowsIn_ = 0;
    } catch (...) {
        // Clears whatever part of the conversion state was already built.
        cancelConversion();
        rethrowDescribed("convert the map");
    }
}

bool Session::convertRow() {
    // Returns false when no run exists or the run has produced all of its rows.
    if (!run_ || run_->rowsDone() >= run_->rows()) return false;
    TileImageSink sink(*converting_);
    TileSink* const sinks[] = {&sink};
    const int before = run_->rowsDone();
    const bool more = run_->nextRow(sinks);
    // Only the rows the run actually finished are counted; this may be zero.
    rowsIn_ += run_->rowsDone() - before;
    return more;
}

void Session::putRows(int firstRow, const std::uint8_t* tiles, int count) {
    if (!converting_) throw Error("No conversion is waiting for rows.");
    // A count of 0 passes this check and adds nothing.
    if (firstRow < 0 || count < 0 || firstRow + count > converting_->heightGrids())
        throw Error("Those grid rows are not rows of the map being converted.");
    const auto width = static_cast<std::size_t>(converting_->widthGrids());
    // Tiles arrive one grid row after another, width × kTileBytes bytes each, as HelperRows
    // produces them.
    for (int r = 0; r < count; ++r)
        converting_->putGridRow(static_cast<std::size_t>(firstRow + r),
                                tiles + static_cast<std::size_t>(r) * width * kTileBytes, width);
    rowsIn_ += count;
}

void Session::completeConversion() {
    if (!converting_ || !job_) throw Error("No conversion is in progress.");
    // For a 10-row map, 6 rows converted here plus 4 put from helpers give 10 and pass this check.
    if (rowsIn_ != job_->tiles.height)
        throw Error("The conversion has " + std::to_string(rowsIn_) + " of its " +
                    std::to_string(job_->tiles.height) + " grid rows.");
    // shown_ takes the converted image. cancelConversion then frees the emptied image and the
    // job's state.
    shown_ = std::move(*converting_);
    // Keeping the source lets resultUpToDate compare it with a job built from the current model.
    shownSource_ = job_->tiles;
    shownSettings_ = job_->settings;
    cancelConversion();
}

void Session::cancelConversion() {
    // The stretcher is dropped too, so the next shared conversion builds one for its own picture.
    stretcher_.reset();
    run_.reset();
    progress_.reset();
    converting_.reset();
    job_.reset();
    rowsIn_ = 0;
}

int Session::rowsDone() const {
    return run_ ? run_->rowsDone() : 0;
}

int Session::rows() const {
    return run_ ? run_->rows() : 0;
}

bool Session::shareable() const {
    if (!job_) return false;
    const TileConversion c = job_->tiles.conversion;
    // Error diffusion carries from row to row, so only the other conversions are handed out in
    // parts.
    return c != TileConversion::Diffused && c != TileConversion::GreyDiffused;
}

const TileSource& Session::conversionSource() const {
    if (!job_) throw Error("No conversion is in progress.");
    return job_->tiles;
}

Bytes Session::stretchedRows(int firstRow, int count) {
    if (!job_ || !shareable()) throw Error("This conversion cannot be shared.");
    const TileSource& t = job_->tiles;
    if (firstRow < 0 || count < 1 || firstRow + count > t.height)
        throw Error("Those grid rows are not rows of the map being converted.");
    // One pixel row of the map at its pixel width, 4 bytes per pixel.
    const auto stride = static_cast<std::size_t>(t.width) * kTileSide * 4;
    Bytes pixels(stride * static_cast<std::size_t>(count) * kTileSide);
    const int y0 = firstRow * kTileSide;
    const int y1 = (firstRow + count) * kTileSide;
    // A picture already at the map's pixel size is copied row by row. Otherwise it is stretched.
    if (t.picture.width == t.width * kTileSide && t.picture.height == t.height * kTileSide) {
        // The picture is the map's size: its rows as they are.
        for (int y = y0; y < y1; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y - y0) * stride, t.picture.row(y),
                        stride);
    } else {
        // The stretcher is built on the first request and reused for later batches of the same
        // conversion.
        if (!stretcher_)
            stretcher_ = std::make_unique<bitmap::Stretcher>(t.picture, t.width * kTileSide,
                                                             t.height * kTileSide);
        stretcher_->rows(y0, y1, pixels.data(), static_cast<std::ptrdiff_t>(stride));
    }
    return pixels;
}

bool Session::resultUpToDate() const {
    if (shown_.empty() || !model_.pictureLoaded()) return false;
    // A new job is built and compared each time, so any setting that changes the tiles makes the
    // result stale.
    return jobNow().tiles == shownSource_;
}

Bytes Session::kmFile() const {
    if (!model_.pictureLoaded()) throw Error(windowText("msgNoPicture").caption);
    const GridSize size = model_.size();
    // The KM file limit applies to each side separately.
    if (size.width > kMaxExportGrids || size.height > kMaxExportGrids)
        throw Error("The map of " + std::to_string(size.width) + " x " +
                    std::to_string(size.height) + " grids is larger than the " +
                    std::to_string(kMaxExportGrids) + " x " + std::to_string(kMaxExportGrids) +
                    " grids a KM file holds.");
    // Export is refused while the shown result does not match the current model.
    if (!resultUpToDate()) throw Error("The map is still being converted.");
    return kmFileBytes(jobNow(), shown_);
}

Bytes Session::pngFile(Deflate& deflate) const {
    if (!model_.pictureLoaded()) throw Error(windowText("msgNoPicture").caption);
    if (!resultUpToDate()) throw Error("The map is still being converted.");
    return pngFileBytes(shown_, deflate);
}

} // namespace tw::web
