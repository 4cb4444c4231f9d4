// Deflate through zlib, the library libpng compresses with: the desktop's PNG writer.
#pragma once

#include "PngWriter.h"

#include <memory>

namespace tw {

class ZlibDeflate final : public Deflate {
  public:
    ZlibDeflate();
    ~ZlibDeflate() override;
    ZlibDeflate(const ZlibDeflate&) = delete;
    ZlibDeflate& operator=(const ZlibDeflate&) = delete;

    void begin(const DeflateParameters& parameters) override;
    void compress(const std::uint8_t* data, std::size_t size, bool last, ByteSink& out) override;

  private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

} // namespace tw
