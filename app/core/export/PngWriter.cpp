#include "PngWriter.h"

#include "Error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tw {
namespace {

// libpng's output buffer for compressed pixels (PNG_ZBUF_SIZE): each IDAT chunk holds
// exactly this many bytes, the last one what is left.
constexpr std::size_t kIdatSize = 8192;

std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putU32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
void writeChunk(ByteSink& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    putU32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, size);
    std::uint8_t tail[4];
    putU32(tail, crc);
    out.write(head, sizeof head);
    if (size > 0) out.write(data, size);
    out.write(tail, sizeof tail);
}

// libpng's rewrite of the zlib header in the first IDAT (optimize_cmf): the window named
// in the header halved while the picture's data still fits in half of it.
void optimizeZlibHeader(std::uint8_t* header, std::uint64_t dataSize) {
    if (dataSize > 16384) return;
    unsigned cmf = header[0];
    if ((cmf & 0x0F) != 8 || (cmf & 0xF0) > 0x70) return;
    unsigned info = cmf >> 4;
    unsigned half = 1u << (info + 7);
    if (dataSize > half) return;
    do {
        half >>= 1;
        --info;
    } while (info > 0 && dataSize <= half);
    cmf = (cmf & 0x0F) | (info << 4);
    header[0] = static_cast<std::uint8_t>(cmf);
    unsigned flags = header[1] & 0xE0u;
    flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
    header[1] = static_cast<std::uint8_t>(flags);
}

// Collects the compressed stream and writes it as IDAT chunks of kIdatSize bytes.
class IdatChunks : public ByteSink {
  public:
    IdatChunks(ByteSink& out, std::uint64_t dataSize) : out_(out), dataSize_(dataSize) {
        buffer_.reserve(kIdatSize);
    }
    void write(const std::uint8_t* data, std::size_t size) override {
        while (size > 0) {
            const std::size_t take = std::min(size, kIdatSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            size -= take;
            if (buffer_.size() == kIdatSize) flush();
        }
    }
    // Writes what is left, if anything.
    void finish() {
        if (!buffer_.empty()) flush();
    }

  private:
    void flush() {
        if (first_ && buffer_.size() >= 2) optimizeZlibHeader(buffer_.data(), dataSize_);
        first_ = false;
        writeChunk(out_, "IDAT", buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    ByteSink& out_;
    std::uint64_t dataSize_;
    std::vector<std::uint8_t> buffer_;
    bool first_ = true;
};

} // namespace

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = makeCrcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

DeflateParameters pngDeflateParameters(std::uint64_t filteredBytes) {
    DeflateParameters p;
    if (filteredBytes <= 16384) {
        unsigned half = 1u << (p.windowBits - 1);
        while (filteredBytes + 262 <= half) {
            half >>= 1;
            --p.windowBits;
        }
    }
    return p;
}

void writeIndexedPng(ByteSink& out, const TileImage& image, Deflate& deflate,
                     const std::function<void()>& between) {
    if (image.empty()) throw Error("There is no converted map to write as a picture.");
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());

    static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.write(kSignature, sizeof kSignature);

    std::uint8_t header[13];
    putU32(header, width);
    putU32(header + 4, height);
    header[8] = 8;  // bits per index
    header[9] = 3;  // colour type: palette
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering (every row says "none")
    header[12] = 0; // not interlaced
    writeChunk(out, "IHDR", header, sizeof header);

    std::uint8_t colours[256 * 3];
    const Palette& palette = image.palette();
    for (int i = 0; i < 256; ++i) {
        colours[3 * i] = palette[4 * i + 2];
        colours[3 * i + 1] = palette[4 * i + 1];
        colours[3 * i + 2] = palette[4 * i];
    }
    writeChunk(out, "PLTE", colours, sizeof colours);

    // Each row goes to zlib as libpng hands it over: its filter byte (0, none), then its
    // indexes; the stream ends with an empty call. A row that is only a filter byte and
    // an index each time would cost a call per pixel, so the row is copied once.
    const std::uint64_t dataSize = (std::uint64_t{width} + 1) * height;
    IdatChunks chunks(out, dataSize);
    deflate.begin(pngDeflateParameters(dataSize));
    std::vector<std::uint8_t> row(std::size_t{width} + 1);
    for (int y = 0; y < image.height(); ++y) {
        if (between && y % 32 == 0) between();
        row[0] = 0;
        std::memcpy(row.data() + 1, image.row(y), width);
        deflate.compress(row.data(), row.size(), false, chunks);
    }
    deflate.compress(nullptr, 0, true, chunks);
    chunks.finish();

    writeChunk(out, "IEND", nullptr, 0);
}

} // namespace tw
