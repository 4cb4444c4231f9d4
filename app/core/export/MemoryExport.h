// The files of a converted map as bytes in memory, for a front end that hands them to
// someone else to save (a browser page), rather than writing them itself.
#pragma once

#include "ByteSink.h"
#include "Bytes.h"
#include "MapJob.h"
#include "PngWriter.h"
#include "TileImage.h"

namespace tw {

// Bytes appended to a block in memory.
class MemorySink : public ByteSink {
  public:
    explicit MemorySink(Bytes& bytes) : bytes_(bytes) {}
    void write(const std::uint8_t* data, std::size_t size) override {
        bytes_.insert(bytes_.end(), data, data + size);
    }

  private:
    Bytes& bytes_;
};

// The KM file of `job` whose tiles are `tiles` (the job's conversion, of its size): the
// bytes exportFiles writes for the same job. An error when the sizes disagree, when the
// map is larger than a KM file holds, or without memory.
Bytes kmFileBytes(const ExportJob& job, const TileImage& tiles);

// The PNG picture of `tiles`, compressed by `deflate` (see writeIndexedPng).
Bytes pngFileBytes(const TileImage& tiles, Deflate& deflate);

} // namespace tw
