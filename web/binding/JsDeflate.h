// Deflate by the page's JavaScript (a port of zlib that gives zlib's bytes): WebAssembly
// here has no zlib of its own. The module's creator supplies Module.twDeflate with
// begin(level, windowBits, memLevel, strategy), push(bytes, last) -> the count of
// compressed bytes ready, or -1 on failure, and take(into) to copy them out.
#pragma once

#include "PngWriter.h"

namespace tw::web {

class JsDeflate final : public Deflate {
  public:
    void begin(const DeflateParameters& parameters) override;
    void compress(const std::uint8_t* data, std::size_t size, bool last, ByteSink& out) override;
};

} // namespace tw::web
