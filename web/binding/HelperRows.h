// The helper worker's share of a conversion: grid rows of a map's stretched pixels, a few
// at a time, converted into their tiles by the core's row converters. The grey level,
// the nearest colour and ordered dithering depend on a grid row's own pixels alone, so
// these tiles are the map's; error diffusion carries from row to row and is never
// shared. The converter (and ordered dithering's table of answers) is kept from one batch
// to the next while the palette and conversion stay.
#pragma once

#include "Bytes.h"
#include "Palette.h"
#include "TilePipeline.h"

#include <memory>

namespace tw::web {

class HelperRows {
  public:
    HelperRows();
    ~HelperRows();
    HelperRows(const HelperRows&) = delete;
    HelperRows& operator=(const HelperRows&) = delete;

    // `count` grid rows of `widthGrids` x 32 stretched pixels (blue, green, red, 0xFF) at
    // `pixels`, row after row without padding, converted with `palette` and `conversion`:
    // count x widthGrids tiles of 1024 indexes, as a TileSink receives a row's.
    Bytes convert(const std::uint8_t* pixels, int widthGrids, int count, const Palette& palette,
                  TileConversion conversion);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tw::web
