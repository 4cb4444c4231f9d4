// The pieces of the picture loader: reading a file in blocks, 32-bit pixel buffers,
// the JPEG and PNG decoders and Qt's image reader for every other format. loadPicture()
// puts them together; the tests and the benchmark call them one by one.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tw::toolkit::decoding {

// A file read front to back in blocks of 256 KB; closed when destroyed.
class InputFile {
  public:
    // Opens the file; isOpen() tells whether that worked.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads the next block into the buffer: data() and available() describe it;
    // 0 at the end of the file. Throws tw::Error when the system cannot read it.
    std::size_t refill();
    const std::uint8_t* data() const { return buffer_.get() + offset_; }
    std::size_t available() const { return length_ - offset_; }
    void consume(std::size_t count) { offset_ += count; }

    bool isOpen() const { return fd_ >= 0; }
    // The size of a regular file, else 0.
    std::uint64_t size() const { return size_; }
    // Bytes read and consumed from the start of the file.
    std::uint64_t position() const { return filePosition_ - (length_ - offset_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t filePosition_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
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
// tw::Error naming `path` when the picture exceeds kPictureAllocationLimitMb or memory
// runs out.
QImage allocateRgb32(int width, int height, const std::string& path, PixelOptions options = {});

// The JPEG and PNG decoders write straight into an allocateRgb32() picture. They return
// std::nullopt for a file they leave to Qt's reader (which then gives identical pixels),
// and throw tw::Error for a file that is damaged or cut short.
std::optional<QImage> decodeJpeg(InputFile& file, PixelOptions options = {});
std::optional<QImage> decodePng(InputFile& file, PixelOptions options = {});

// Qt's image reader: EXIF orientation applied, transparency shown on white, Format_RGB32.
QImage readWithQt(const std::string& path);

enum class Decoder { Jpeg, Png, Qt };

struct DecodedPicture {
    QImage image;
    Decoder decoder = Decoder::Qt;
};

// loadPicture() with the decoder that did the work.
DecodedPicture decodePicture(const std::string& path, PixelOptions options = {});

// The value of a colour channel `c` with opacity `a` shown on white, exactly as Qt's
// painter blends a non-premultiplied ARGB32 or indexed picture onto white.
constexpr std::uint32_t onWhite(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a;
    const std::uint32_t premultiplied = (t + (t >> 8) + 0x80) >> 8;
    const std::uint32_t u = 255 * (255 - a);
    return premultiplied + ((u + (u >> 8) + 0x80) >> 8);
}

} // namespace tw::toolkit::decoding
