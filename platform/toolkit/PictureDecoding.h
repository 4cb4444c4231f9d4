// The pieces of the picture loader: the picture's bytes, read once, 32-bit pixel buffers,
// the JPEG and PNG decoders and Qt's image reader for every other format. loadPicture()
// puts them together; the tests, the benchmark and the fuzzer call them one by one.
#pragma once

#include "PictureRules.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tw::toolkit::decoding {

// The bytes of a picture, read once: from a file (a regular file, a pipe, a device), front
// to back in blocks of 256 KB, or from memory. Until commit() every byte read stays in
// the buffer, so that a decoder that leaves the picture to another hands over everything
// from the first byte; after commit() consumed blocks are dropped, except the bytes read
// up to then (head()).
class Input {
  public:
    // Opens the file `path` names: the file system's bytes, whatever their encoding.
    // Throws tw::Error with the system's reason when it cannot be opened.
    explicit Input(const std::string& path);
    // The `size` bytes at `data`, which outlive the input; `name` names the picture in
    // errors and, by its suffix, hints at its format as a file name does.
    Input(const std::uint8_t* data, std::size_t size, std::string name);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Reads the next block: data() and available() then describe every byte read and not
    // yet consumed. Returns available(), which stops growing at the end of the picture.
    // Throws tw::Error when the system cannot read the file.
    std::size_t refill();
    const std::uint8_t* data() const { return base_ + offset_; }
    std::size_t available() const { return length_ - offset_; }
    void consume(std::size_t count) { offset_ += count; }

    // The decoder takes the picture: from now on consumed bytes may be dropped.
    void commit() { committed_ = true; }
    // Before commit(): back to the first byte.
    void rewind() { offset_ = 0; }
    // Before commit(): reads to the end and gives every byte of the picture.
    std::span<const std::uint8_t> readAll();
    // The bytes read before commit(), from the first: at least the header the decoder read.
    std::span<const std::uint8_t> head() const;

    // The picture's name for the user: the path as text (bytes that are not UTF-8 shown
    // as replacement characters), or the name given with the bytes.
    const std::string& name() const { return name_; }

  private:
    void reserve(std::size_t capacity);
    std::size_t readInto(std::uint8_t* out, std::size_t count);

    std::string name_;
    int fd_ = -1;
    std::uint64_t fileSize_ = 0; // of a regular file, else 0
    bool atEnd_ = false;
    bool committed_ = false;
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t capacity_ = 0;
    const std::uint8_t* base_ = nullptr; // storage_, or the bytes given
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
    // The bytes read before commit(), kept once the blocks after them are read.
    std::unique_ptr<std::uint8_t[]> head_;
    std::size_t headLength_ = 0;
};

enum class PictureKind { Jpeg, Png, Other };

// Tells JPEG and PNG files by their first bytes, whatever their name.
PictureKind recognise(const std::uint8_t* head, std::size_t length);

struct PixelOptions {
    // Backs large pictures with transparent huge pages: 512 times fewer page faults
    // when the decoder first writes the pixels.
    bool hugePages = true;
};

// An uninitialised Format_RGB32 picture whose pixels the caller overwrites. Throws
// tw::Error naming `name` when the picture exceeds kPictureLimitMb or memory
// runs out.
QImage allocateRgb32(int width, int height, const std::string& name, PixelOptions options = {});

// The JPEG and PNG decoders write straight into an allocateRgb32() picture. They return
// std::nullopt, before commit(), for a file they leave to Qt's reader (which then gives
// identical pixels), and throw tw::Error for a file that is damaged or cut short.
std::optional<QImage> decodeJpeg(Input& input, PixelOptions options = {});
std::optional<QImage> decodePng(Input& input, PixelOptions options = {});

// Why the picture in `bytes` ends before its pixels do, for the formats whose Qt readers
// make up the missing pixels without a word (GIF, BMP), and for a PNG chunk that claims
// more bytes than the file holds; std::nullopt when its pixels are all there, or when the
// file is not one of these (its reader judges it).
std::optional<std::string> cutShort(std::span<const std::uint8_t> bytes);

// The EXIF orientation Qt's reader finds in a picture's first bytes (`head`; `name` as for
// Input), applied as its automatic transformation applies it.
void orientAsQt(QImage& image, std::span<const std::uint8_t> head, const std::string& name);

// Qt's image reader over the picture's bytes, choosing its handler as it would for a file
// of that name: EXIF orientation applied, transparency shown on white, Format_RGB32.
// A picture cut short is a tw::Error, as is one over kPictureLimitMb.
QImage readWithQt(std::span<const std::uint8_t> bytes, const std::string& name);
// The same, reading the file once.
QImage readWithQt(const std::string& path);

enum class Decoder { Jpeg, Png, Qt };

struct DecodedPicture {
    QImage image;
    Decoder decoder = Decoder::Qt;
};

// loadPicture() with the decoder that did the work.
DecodedPicture decodePicture(const std::string& path, PixelOptions options = {});
// The same for a picture in memory; `name` as for Input.
DecodedPicture decodePictureBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                  PixelOptions options = {});

} // namespace tw::toolkit::decoding
