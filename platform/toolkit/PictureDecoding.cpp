#include "PictureDecoding.h"

#include "Error.h"
#include "LargeBuffer.h"
#include "PictureLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::toolkit::decoding {
namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
// Below this the page faults cost too little to be worth a mapping of its own.
constexpr qsizetype kHugePagesFrom = qsizetype{8} << 20;

[[noreturn]] void fail(const std::string& path, const std::string& description) {
    throw Error("Could not read the picture " + path + ": " + description);
}

void releaseMappedPixels(void* info) {
    delete static_cast<LargeBuffer*>(info);
}

} // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat status {};
    if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode))
        size_ = static_cast<std::uint64_t>(status.st_size);
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

std::size_t InputFile::refill() {
    const std::size_t kept = available();
    if (kept > 0 && offset_ > 0) std::memmove(buffer_.get(), buffer_.get() + offset_, kept);
    offset_ = 0;
    length_ = kept;
    while (length_ < kBlockSize) {
        const ssize_t n = read(fd_, buffer_.get() + length_, kBlockSize - length_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path_, std::strerror(errno));
        if (n == 0) break;
        length_ += static_cast<std::size_t>(n);
        filePosition_ += static_cast<std::uint64_t>(n);
    }
    return length_;
}

PictureKind recognise(const std::uint8_t* head, std::size_t length) {
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length >= sizeof kJpeg && std::equal(kJpeg, kJpeg + sizeof kJpeg, head))
        return PictureKind::Jpeg;
    if (length >= sizeof kPng && std::equal(kPng, kPng + sizeof kPng, head))
        return PictureKind::Png;
    return PictureKind::Other;
}

QImage allocateRgb32(int width, int height, const std::string& path, PixelOptions options) {
    if (width <= 0 || height <= 0) fail(path, "the picture has no pixels.");
    const qsizetype bytesPerLine = qsizetype{width} * 4;
    const qsizetype bytes = bytesPerLine * height;
    // The same test as Qt's reader applies to the pictures it allocates.
    if ((bytes >> 20) > kPictureAllocationLimitMb) {
        fail(path, "at " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels the picture is larger than the " +
                       std::to_string(kPictureAllocationLimitMb) +
                       " MB of pixels the program accepts.");
    }
    QImage image;
    if (options.hugePages && bytes >= kHugePagesFrom) {
        const auto length = (static_cast<std::size_t>(bytes) + LargeBuffer::kHugePage - 1) &
                            ~(LargeBuffer::kHugePage - 1);
        auto mapping = std::make_unique<LargeBuffer>(length);
        if (mapping->data()) {
            image = QImage(mapping->data(), width, height, bytesPerLine, QImage::Format_RGB32,
                           releaseMappedPixels, mapping.get());
            if (!image.isNull()) mapping.release();
        }
    }
    if (image.isNull()) image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull()) fail(path, "there is not enough memory for its pixels.");
    return image;
}

} // namespace tw::toolkit::decoding
