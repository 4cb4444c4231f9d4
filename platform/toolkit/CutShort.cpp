// Tells whether a GIF, BMP or PNG file ends before its pixels do. Qt's GIF and BMP readers
// fill what is missing with whatever the picture's memory held and report success, so the
// loader asks here first. Each test follows the format as its reader reads it and says
// nothing about a file it cannot follow: damage within the data is the reader's to judge.
#include "PictureDecoding.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tw::toolkit::decoding {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t le16(Bytes b, std::size_t at) {
    return b[at] | std::uint32_t{b[at + 1]} << 8;
}

std::uint32_t le32(Bytes b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

std::uint32_t be32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool startsWith(Bytes b, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

// --- GIF ---------------------------------------------------------------------------------

enum class Stream { Complete, RanOut, Unreadable };

// Counts the pixels a GIF image's LZW codes stand for, from the data sub-blocks at `at`,
// without decoding them: the length of every table entry is enough.
Stream countLzwPixels(Bytes b, std::size_t at, int minimumCodeSize, std::uint64_t pixels) {
    if (minimumCodeSize < 1 || minimumCodeSize > 11) return Stream::Unreadable;
    const std::uint32_t clear = 1u << minimumCodeSize;
    const std::uint32_t end = clear + 1;
    std::array<std::uint32_t, 4096> length{};
    std::fill(length.begin(), length.begin() + clear, 1u);
    int codeSize = minimumCodeSize + 1;
    std::uint32_t next = clear + 2;
    std::int64_t previous = -1;
    std::uint64_t decoded = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t blockLeft = 0;
    for (;;) {
        while (bitCount < codeSize) {
            if (blockLeft == 0) {
                if (at >= b.size()) return Stream::RanOut;
                blockLeft = b[at++];
                // The block terminator: the data is whole, whatever it holds.
                if (blockLeft == 0) return Stream::Complete;
            }
            if (at >= b.size()) return Stream::RanOut;
            bits |= std::uint32_t{b[at++]} << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        const std::uint32_t code = bits & ((1u << codeSize) - 1);
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return Stream::Complete;
        std::uint32_t count = 0;
        if (previous < 0) {
            if (code > clear) return Stream::Unreadable;
            count = 1;
        } else if (code < next) {
            count = length[code];
        } else if (code == next) {
            count = length[static_cast<std::size_t>(previous)] + 1;
        } else {
            return Stream::Unreadable;
        }
        if (previous >= 0 && next < 4096) {
            length[next] = length[static_cast<std::size_t>(previous)] + 1;
            if (++next == (1u << codeSize) && codeSize < 12) ++codeSize;
        }
        decoded += count;
        if (decoded >= pixels) return Stream::Complete;
        previous = code;
    }
}

// Qt's reader gives the first image of the file: its pixels must all be there.
std::optional<std::string> gifCutShort(Bytes b) {
    const std::string ranOut = "it ends before the pixels of its picture";
    if (b.size() < 13) return "it ends within its header";
    std::size_t at = 13;
    if (b[10] & 0x80) at += 3 * (std::size_t{2} << (b[10] & 7)); // the global colour table
    for (;;) {
        if (at >= b.size()) return ranOut;
        const std::uint8_t block = b[at++];
        if (block == 0x21) { // an extension: its label, then sub-blocks
            ++at;
            for (;;) {
                if (at >= b.size()) return ranOut;
                const std::size_t n = b[at++];
                if (n == 0) break;
                at += n;
            }
        } else if (block == 0x2C) { // the image
            if (at + 9 > b.size()) return ranOut;
            const std::uint64_t pixels = std::uint64_t{le16(b, at + 4)} * le16(b, at + 6);
            const std::uint8_t flags = b[at + 8];
            at += 9;
            if (flags & 0x80) at += 3 * (std::size_t{2} << (flags & 7)); // its own colours
            if (at >= b.size()) return ranOut;
            const int codeSize = b[at++];
            if (pixels == 0) return std::nullopt;
            return countLzwPixels(b, at, codeSize, pixels) == Stream::RanOut
                       ? std::optional<std::string>(ranOut)
                       : std::nullopt;
        } else {
            return std::nullopt; // the trailer before any image, or damage
        }
    }
}

// --- BMP ---------------------------------------------------------------------------------

// Follows run-length encoded rows from `at` to the end of the picture.
bool rleRunsOut(Bytes b, std::size_t at, bool fourBits, std::uint64_t width, std::uint64_t rows) {
    std::uint64_t x = 0, y = 0;
    while (y < rows) {
        if (at + 2 > b.size()) break;
        const std::uint32_t count = b[at], escape = b[at + 1];
        at += 2;
        if (count > 0) { // a run of one value (RLE8) or two alternating ones (RLE4)
            x += count;
            continue;
        }
        if (escape == 0) { // the end of the row
            x = 0;
            ++y;
        } else if (escape == 1) { // the end of the picture
            return false;
        } else if (escape == 2) { // a move right and up
            if (at + 2 > b.size()) break;
            x += b[at];
            y += b[at + 1];
            at += 2;
        } else { // `escape` pixels as they are, padded to an even number of bytes
            const std::size_t bytes = fourBits ? (escape + 1) / 2 : escape;
            if (at + bytes > b.size()) break;
            at = std::min(b.size(), at + bytes + (bytes & 1));
            x += escape;
        }
    }
    // Ran out, unless every row was reached and the last one filled.
    return y < rows && !(y + 1 == rows && x >= width);
}

std::optional<std::string> bmpCutShort(Bytes b) {
    if (b.size() < 18) return "it ends within its header";
    const std::uint32_t offset = le32(b, 10);
    const std::uint32_t headerSize = le32(b, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, depth = 0, compression = 0, coloursUsed = 0;
    if (headerSize == 12) { // OS/2 1.x: 16-bit sizes
        if (b.size() < 26) return "it ends within its header";
        width = static_cast<std::int16_t>(le16(b, 18));
        height = static_cast<std::int16_t>(le16(b, 20));
        planes = le16(b, 22);
        depth = le16(b, 24);
    } else if (headerSize == 40 || headerSize == 64 || headerSize == 108 || headerSize == 124) {
        if (b.size() < 14 + 40) return "it ends within its header";
        width = static_cast<std::int32_t>(le32(b, 18));
        height = static_cast<std::int32_t>(le32(b, 22));
        planes = le16(b, 26);
        depth = le16(b, 28);
        compression = le32(b, 30);
        coloursUsed = le32(b, 46);
    } else {
        return std::nullopt;
    }
    constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
    const bool known =
        planes == 1 &&
        ((compression == kRgb &&
          (depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32)) ||
         (compression == kRle8 && depth == 8) || (compression == kRle4 && depth == 4) ||
         (compression == kBitFields && (depth == 16 || depth == 32)));
    if (!known || width <= 0 || height == 0) return std::nullopt;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);

    // Where the reader finds the pixels: after the header, the colour masks and the
    // palette, or at the file header's offset if that lies further on.
    std::uint64_t at = 14 + (headerSize >= 108 ? 40 : headerSize);
    if (headerSize >= 108 || compression == kBitFields) at += 12; // red, green, blue masks
    if (headerSize >= 108) at += 4 + 4 + 36 + 12;                 // alpha, colour space
    if (headerSize == 124) at += 16;                              // intent, profile
    if (depth <= 8) {
        const std::uint64_t colours = coloursUsed != 0 ? coloursUsed : 1u << depth;
        if (colours > 256) return std::nullopt;
        at += colours * (headerSize == 12 ? 3 : 4);
    }
    if (offset <= 0x7FFFFFFF) at = std::max<std::uint64_t>(at, offset); // else read as negative

    if (compression == kRle8 || compression == kRle4) {
        if (at >= b.size() ||
            rleRunsOut(b, at, compression == kRle4, static_cast<std::uint64_t>(width), rows))
            return "it ends before the last of its pixel rows";
        return std::nullopt;
    }
    // Every row but the last with its padding to four bytes; the last one's pixels.
    const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * depth;
    const std::uint64_t stride = (rowBits + 31) / 32 * 4;
    const std::uint64_t lastRow = (rowBits + 7) / 8;
    const std::uint64_t left = b.size() > at ? b.size() - at : 0;
    if (lastRow > left || rows - 1 > (left - lastRow) / stride)
        return "it ends before the last of its pixel rows";
    return std::nullopt;
}

// --- PNG ---------------------------------------------------------------------------------

// Qt's reader allocates each chunk it keeps at the length the chunk claims.
std::optional<std::string> pngCutShort(Bytes b) {
    std::size_t at = 8;
    while (at + 8 <= b.size()) {
        const std::uint32_t length = be32(b, at);
        if (length > b.size() - at - 8)
            return "a chunk of " + std::to_string(length) + " bytes runs past its end";
        if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) break;
        at += std::size_t{12} + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> cutShort(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return gifCutShort(bytes);
    if (startsWith(bytes, "BM")) return bmpCutShort(bytes);
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return pngCutShort(bytes);
    return std::nullopt;
}

} // namespace tw::toolkit::decoding
