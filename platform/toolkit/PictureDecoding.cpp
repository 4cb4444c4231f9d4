/*
 * Reads a picture's bytes once, tells JPEG from PNG by their signatures, and allocates the RGB32
 * pixel buffers the decoders fill. Before commit(), Input keeps every byte in one growing buffer,
 * so rewind() and readAll() can replay the file from its first byte. The first refill() after
 * commit() moves that buffer into head_ and then slides unconsumed bytes through a separate block
 * buffer. Read failures become tw::Error carrying the system's reason.
 */
#include "PictureDecoding.h"

#include "Error.h"
#include "LargeBuffer.h"
#include "PictureLoader.h"

#include <QFile>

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

[[noreturn]] void fail(const std::string& name, const std::string& description) {
    throw Error("Could not read the picture " + name + ": " + description);
}

// The deleter handed to QImage frees the LargeBuffer mapping once no QImage shares those pixels.
void releaseMappedPixels(void* info) {
    delete static_cast<LargeBuffer*>(info);
}

} // namespace

Input::Input(const std::string& path)
    : name_(QFile::decodeName(QByteArray::fromStdString(path)).toStdString()) {
    do {
        // Retried while a signal interrupts the call (EINTR).
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail(name_, std::string(std::strerror(errno)) + ".");
    struct stat status {};
    // fileSize_ stays 0 for pipes and devices, so readAll() then grows the buffer block by block.
    if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode))
        fileSize_ = static_cast<std::uint64_t>(status.st_size);
}

Input::Input(const std::uint8_t* data, std::size_t size, std::string name)
    : name_(std::move(name)), atEnd_(true), base_(data), length_(size) {}

Input::~Input() {
    if (fd_ >= 0) close(fd_);
}

void Input::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Growth is at least twofold: a 512 KB buffer asked for 768 KB becomes 1 MB.
    capacity = std::max(capacity, capacity_ * 2);
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (length_ > 0) std::memcpy(larger.get(), storage_.get(), length_);
    storage_ = std::move(larger);
    capacity_ = capacity;
    base_ = storage_.get();
}

// Reads up to `count` bytes, fewer only at the end of the file.
std::size_t Input::readInto(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count && !atEnd_) {
        const ssize_t n = read(fd_, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name_, std::string(std::strerror(errno)) + ".");
        // Zero bytes marks the end; adding zero to done then ends the loop.
        if (n == 0) atEnd_ = true;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t Input::refill() {
    if (atEnd_) return available();
    if (!committed_) {
        // Before commit() nothing is dropped: the buffer grows by one block and the new bytes are
        // appended.
        reserve(length_ + kBlockSize);
        length_ += readInto(storage_.get() + length_, kBlockSize);
        return available();
    }
    const std::size_t kept = available();
    if (!head_) {
        // The first block after commit(): the bytes so far become the head, later blocks
        // go to a buffer of their own.
        headLength_ = length_;
        head_ = std::move(storage_);
        capacity_ = std::max(kBlockSize, kept);
        storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
        // The new buffer holds at least one block, or all the kept bytes if there are more.
        if (kept > 0) std::memcpy(storage_.get(), head_.get() + offset_, kept);
        base_ = storage_.get();
    } else if (kept > 0 && offset_ > 0) {
        // memmove, because the kept bytes and their new place can overlap.
        std::memmove(storage_.get(), storage_.get() + offset_, kept);
    }
    offset_ = 0;
    length_ = kept;
    // Tops up the free room: 1000 kept bytes in a 256 KB buffer leave room for 261144 more.
    if (capacity_ > length_) length_ += readInto(storage_.get() + length_, capacity_ - length_);
    return available();
}

std::span<const std::uint8_t> Input::readAll() {
    if (fd_ >= 0 && !atEnd_) {
        // One byte more than a regular file holds: the read that finds the end needs room.
        reserve(
            static_cast<std::size_t>(std::max<std::uint64_t>(fileSize_ + 1, length_ + kBlockSize)));
        while (!atEnd_) {
            // Doubles whenever the buffer is full, covering pipes and files longer than fstat
            // said.
            if (capacity_ == length_) reserve(capacity_ * 2);
            length_ += readInto(storage_.get() + length_, capacity_ - length_);
        }
    }
    return {base_, length_};
}

std::span<const std::uint8_t> Input::head() const {
    if (head_) return {head_.get(), headLength_};
    return {base_, length_};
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

QImage allocateRgb32(int width, int height, const std::string& name, PixelOptions options) {
    // Zero or negative sizes are rejected before the size limit is checked.
    if (width <= 0 || height <= 0) fail(name, "the picture has no pixels.");
    checkPictureSize(width, height, name);
    const qsizetype bytesPerLine = qsizetype{width} * 4;
    const qsizetype bytes = bytesPerLine * height;
    QImage image;
    if (options.hugePages && bytes >= kHugePagesFrom) {
        // Rounds the byte count up to a whole number of huge pages using a mask.
        const auto length = (static_cast<std::size_t>(bytes) + LargeBuffer::kHugePage - 1) &
                            ~(LargeBuffer::kHugePage - 1);
        auto mapping = std::make_unique<LargeBuffer>(length);
        if (mapping->data()) {
            image = QImage(mapping->data(), width, height, bytesPerLine, QImage::Format_RGB32,
                           releaseMappedPixels, mapping.get());
            // QImage owns the mapping only once it wraps it; otherwise the unique_ptr frees the
            // mapping here.
            if (!image.isNull()) mapping.release();
        }
    }
    // This is also the path when huge pages are off, the picture is under 8 MB, or mapping failed.
    if (image.isNull()) image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull()) fail(name, "there is not enough memory for its pixels.");
    return image;
}

} // namespace tw::toolkit::decoding
