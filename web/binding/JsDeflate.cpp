/*
 * Implements Deflate with the page's Module.twDeflate, reached through three EM_JS bridges. begin
 * starts the stream. Each compress pushes its input, learns how many compressed bytes are ready,
 * and if there are any, copies them into a vector and writes them to the sink. Each bridge catches
 * JavaScript exceptions and returns a failure value, which the C++ side turns into an Error.
 */
#include "JsDeflate.h"

#include "Error.h"

#include <emscripten.h>

#include <vector>

namespace {

// Pointers and sizes reach JavaScript as signed 32-bit numbers: ">>> 0" reads them
// unsigned, as addresses above 2 GiB need.
EM_JS(int, tw_deflate_begin, (int level, int windowBits, int memLevel, int strategy), {
    try {
        Module.twDeflate.begin(level, windowBits, memLevel, strategy);
        return 1;
    } catch (e) {
        return 0;
    }
});

EM_JS(double, tw_deflate_push, (const std::uint8_t* data, std::size_t size, int last), {
    try {
        const from = data >>> 0;
        return Module.twDeflate.push(HEAPU8.subarray(from, from + (size >>> 0)), last != 0);
    } catch (e) {
        return -1;
    }
});

EM_JS(int, tw_deflate_take, (std::uint8_t * out, std::size_t size), {
    try {
        const to = out >>> 0;
        Module.twDeflate.take(HEAPU8.subarray(to, to + (size >>> 0)));
        return 1;
    } catch (e) {
        return 0;
    }
});

} // namespace

namespace tw::web {

void JsDeflate::begin(const DeflateParameters& p) {
    if (!tw_deflate_begin(p.level, p.windowBits, p.memLevel, p.strategy))
        throw Error("The page could not start compressing the PNG picture.");
}

void JsDeflate::compress(const std::uint8_t* data, std::size_t size, bool last, ByteSink& out) {
    // When size is 0, data may not point anywhere, so this byte gives the bridge a real address
    // for an empty or final push.
    static const std::uint8_t kNothing = 0;
    const double ready = tw_deflate_push(size > 0 ? data : &kNothing, size, last ? 1 : 0);
    if (ready < 0) throw Error("The page could not compress the PNG picture.");
    // When no compressed bytes are ready, take is skipped and nothing is written to the sink.
    if (ready == 0) return;
    // The vector is sized to the ready count, so take copies exactly that many bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(ready));
    if (!tw_deflate_take(bytes.data(), bytes.size()))
        throw Error("The page could not compress the PNG picture.");
    out.write(bytes.data(), bytes.size());
}

} // namespace tw::web
