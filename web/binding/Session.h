// Everything the browser page's worker keeps of one map: the map model, the decoded
// picture, the conversion in progress and the last complete result. The worker calls it
// from JavaScript through the binding (Binding.cpp); the page never computes a rule or a
// pixel itself.
#pragma once

#include "MapJob.h"
#include "MapModel.h"
#include "PngWriter.h"
#include "TileImage.h"
#include "TilePipeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw::web {

// Grid rows of one conversion: [firstRow, lastRow) of the job's map.
struct RowBand {
    int firstRow = 0;
    int lastRow = 0;
};

class Session {
  public:
    // The built-in data from `resourceFolder` (laid out as app/resources).
    explicit Session(const std::string& resourceFolder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    MapModel& model() { return model_; }
    const MapModel& model() const { return model_; }

    // Changes the model told since the last call, one bit per MapModel::Change.
    unsigned takeChanges();

    // A new picture in two steps, all or nothing: room for `width` x `height` pixels of
    // red, green, blue and opacity, which the caller fills; then accept() makes them the
    // core's pixels (shown on white), computes the adaptive palette and gives both to the
    // model. A failure of either step leaves the map as it was.
    std::uint8_t* preparePicture(int width, int height, const std::string& name);
    void acceptPicture();
    void discardPicture();

    // The conversion of the map as the model has it now, of all its grid rows or of `band`
    // (the rest converted by a helper, see stretchedRows). Replaces any
    // conversion in progress; the last complete result stays until this one is complete.
    // An error without a picture.
    void startConversion(std::optional<RowBand> band = std::nullopt);
    // Converts the next grid row of this session's band; false once every row of it is
    // done (or no conversion runs).
    bool convertRow();
    // Grid rows converted elsewhere (by a helper): count x width x 1024 indexes
    // in the layout a TileSink receives, put in place.
    void putRows(int firstRow, const std::uint8_t* tiles, int count);
    // The conversion becomes the result, once every row is in: this session's band and the
    // rows put in place from elsewhere.
    void completeConversion();
    // Drops the conversion in progress.
    void cancelConversion();
    bool converting() const { return run_ != nullptr; }
    // Grid rows done of the conversion in progress, and its rows.
    int rowsDone() const;
    int rows() const;

    // A helper's share of a conversion (HelperRows), a few grid rows at a time, without
    // the picture: the stretched pixels of grid rows [firstRow, firstRow + count) of the
    // conversion in progress (the map's pixels, w x 32 wide, blue, green, red, 0xFF).
    Bytes stretchedRows(int firstRow, int count);
    // Whether the conversion in progress can be shared so.
    bool shareable() const;
    // The palette and conversion of the conversion in progress.
    const TileSource& conversionSource() const;

    // The last complete result: empty before the first one.
    const TileImage& result() const { return shown_; }
    const MapSettings& resultSettings() const { return shownSettings_; }
    // Whether the result shows the map as the model has it now (its pixels, not the
    // markers or attribute, which the KM file takes from the model).
    bool resultUpToDate() const;

    // The files of the map as the model has it now, from the result; an error when the
    // result is out of date (convert first) or the map cannot be written.
    Bytes kmFile() const;
    Bytes pngFile(Deflate& deflate) const;

  private:
    class Progress;
    ExportJob jobNow() const;

    std::shared_ptr<const BuiltIns> builtIns_;
    MapModel model_;
    MapModel::Subscription subscription_;
    unsigned changes_ = 0;

    // The picture being prepared, and its name.
    std::shared_ptr<std::uint8_t[]> pendingPicture_;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
    std::string pendingName_;

    // The conversion in progress.
    std::unique_ptr<ExportJob> job_;
    std::unique_ptr<TileImage> converting_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<TileConversionRun> run_;
    std::unique_ptr<bitmap::Stretcher> stretcher_; // for a helper's rows, made on first use
    RowBand band_;
    int rowsIn_ = 0; // rows of the map converted, here or elsewhere

    // The last complete result and what it was made from.
    TileImage shown_;
    TileSource shownSource_;
    MapSettings shownSettings_;
};

} // namespace tw::web
