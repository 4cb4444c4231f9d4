// Qt's image reader for every format the loader does not decode itself, over the bytes
// the loader read: a QBuffer, never the file again.
#include "PictureDecoding.h"

#include "Error.h"
#include "PictureLoader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cstring>

namespace tw::toolkit::decoding {
namespace {

[[noreturn]] void fail(const std::string& name, const std::string& description) {
    throw Error("Could not read the picture " + name + ": " + description);
}

// The bytes as a device Qt's reader reads; they must outlive it.
class ByteDevice {
  public:
    explicit ByteDevice(std::span<const std::uint8_t> bytes)
        : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size()))),
          buffer_(&data_) {
        buffer_.open(QIODevice::ReadOnly);
    }
    QBuffer& buffer() { return buffer_; }

  private:
    QByteArray data_;
    QBuffer buffer_;
};

// A reader that picks its handler as QImageReader does for a file of this name: first
// the handler the name's suffix names, if it can read the data, else by the data alone.
std::unique_ptr<QImageReader> readerFor(QBuffer& buffer, const std::string& name) {
    const QByteArray suffix = QFileInfo(QString::fromStdString(name)).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) {
        auto reader = std::make_unique<QImageReader>(&buffer, suffix);
        const bool readable = reader->canRead();
        buffer.seek(0);
        if (readable) return reader;
    }
    return std::make_unique<QImageReader>(&buffer);
}

// Transparent pixels show their colour on white, as a picture viewer does: Qt's painter
// draws the picture on white a band of rows at a time, and a picture of 4-byte pixels takes
// the result in its own memory, so that no second picture of its size is needed.
QImage shownOnWhite(QImage image, const std::string& name) {
    constexpr int kBandRows = 32;
    if (image.devicePixelRatio() != 1.0) image.setDevicePixelRatio(1.0); // one pixel is one
    const int width = image.width();
    const int height = image.height();
    const bool inPlace = image.format() == QImage::Format_ARGB32 ||
                         image.format() == QImage::Format_ARGB32_Premultiplied;
    QImage flat;
    if (!inPlace) flat = QImage(width, height, QImage::Format_RGB32);
    QImage band(width, std::min(kBandRows, height), QImage::Format_RGB32);
    if ((!inPlace && flat.isNull()) || band.isNull())
        fail(name, "there is not enough memory for its pixels.");
    QImage& out = inPlace ? image : flat;
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        band.fill(Qt::white);
        {
            QPainter painter(&band);
            painter.drawImage(QPoint(0, 0), image, QRect(0, top, width, rows));
        }
        for (int y = 0; y < rows; ++y)
            std::memcpy(out.scanLine(top + y), band.constScanLine(y), std::size_t{4} * width);
    }
    if (inPlace) image.reinterpretAsFormat(QImage::Format_RGB32);
    return out;
}

} // namespace

void orientAsQt(QImage& image, std::span<const std::uint8_t> head, const std::string& name) {
    ByteDevice device(head);
    const QImageIOHandler::Transformations t = readerFor(device.buffer(), name)->transformation();
    if (t == QImageIOHandler::TransformationNone) return;
    if (t == QImageIOHandler::TransformationRotate270) {
        image = image.transformed(QTransform().rotate(270));
        return;
    }
    image = std::move(image).mirrored(t.testFlag(QImageIOHandler::TransformationMirror),
                                      t.testFlag(QImageIOHandler::TransformationFlip));
    if (t.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
}

QImage readWithQt(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.empty()) fail(name, "the file is empty.");
    if (const auto reason = cutShort(bytes))
        fail(name, "the file is damaged or cut short (" + *reason + ").");
    QImageReader::setAllocationLimit(kPictureLimitMb);
    QImage image;
    {
        ByteDevice device(bytes);
        const std::unique_ptr<QImageReader> reader = readerFor(device.buffer(), name);
        reader->setAutoTransform(true);
        // The limit holds for the 32-bit picture this becomes, not only for the reader's
        // own: one byte a pixel would admit four times as many.
        const QSize size = reader->size();
        if (!size.isEmpty()) checkPictureSize(size.width(), size.height(), name);
        image = reader->read();
        if (image.isNull()) fail(name, reader->errorString().toStdString());
    } // Some readers keep a reference to the picture: it goes with them.
    // Again for readers whose size is not the picture's (a GIF's first image, not its screen).
    checkPictureSize(image.width(), image.height(), name);
    if (image.hasAlphaChannel()) return shownOnWhite(std::move(image), name);
    if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) fail(name, "there is not enough memory for its pixels.");
    }
    return image;
}

QImage readWithQt(const std::string& path) {
    Input input(path);
    return readWithQt(input.readAll(), input.name());
}

} // namespace tw::toolkit::decoding
