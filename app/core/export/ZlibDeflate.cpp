/*
 * Puts zlib's deflate behind the Deflate interface. begin starts a stream with the caller's
 * parameters. compress feeds input in pieces and writes each filled output buffer to the sink. A
 * call with last set finishes the stream and ends it, so begin must run again before more input.
 * The short writeIndexedPng makes a new compressor for each picture.
 */
#include "ZlibDeflate.h"

#include "Error.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace tw {

// zlib's stream, ended on every path once deflateInit2 made it.
struct ZlibDeflate::Stream {
    z_stream z{};
    // Set only after deflateInit2 succeeds, so end never calls deflateEnd on a stream zlib did not
    // initialise.
    bool started = false;
    ~Stream() { end(); }
    void end() {
        if (started) deflateEnd(&z);
        started = false;
    }
};

namespace {

[[noreturn]] void fail(const z_stream& z, int status) {
    if (status == Z_MEM_ERROR) throw Error("Not enough memory to compress the PNG picture.");
    throw Error(std::string("Could not compress the PNG picture: ") +
                (z.msg ? z.msg : "zlib error " + std::to_string(status)) + ".");
}

} // namespace

ZlibDeflate::ZlibDeflate() : stream_(std::make_unique<Stream>()) {}

ZlibDeflate::~ZlibDeflate() = default;

void ZlibDeflate::begin(const DeflateParameters& p) {
    // A repeated begin ends the earlier stream first. Zeroing the struct leaves zalloc, zfree and
    // opaque null, so zlib uses its default allocator.
    stream_->end();
    stream_->z = z_stream{};
    const int status =
        deflateInit2(&stream_->z, p.level, Z_DEFLATED, p.windowBits, p.memLevel, p.strategy);
    if (status != Z_OK) fail(stream_->z, status);
    stream_->started = true;
}

void ZlibDeflate::compress(const std::uint8_t* data, std::size_t size, bool last, ByteSink& out) {
    if (!stream_->started) throw Error("The PNG picture's compression was not started.");
    z_stream& z = stream_->z;
    Bytef buffer[16384];
    // zlib counts its input in uInt: hand it over in pieces it can count.
    do {
        // For a size of UINT_MAX + 10, the first piece is UINT_MAX bytes and the second 10; only
        // the final piece of a last call uses Z_FINISH.
        const std::size_t piece = std::min<std::size_t>(size, UINT_MAX);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(piece);
        data += piece;
        size -= piece;
        const int flush = last && size == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        // Drains output until deflate leaves room in the buffer; when finishing, goes on until
        // Z_STREAM_END so that all pending output reaches the sink.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            // Z_BUF_ERROR only means no progress was possible this round, not a failure.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) fail(z, status);
            const std::size_t made = sizeof buffer - z.avail_out;
            if (made > 0) out.write(buffer, made);
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    } while (size > 0);
    // After the last piece the stream is ended, so a further compress throws until begin runs
    // again.
    if (last) stream_->end();
}

void writeIndexedPng(ByteSink& out, const TileImage& image, const std::function<void()>& between) {
    ZlibDeflate deflate;
    writeIndexedPng(out, image, deflate, between);
}

} // namespace tw
