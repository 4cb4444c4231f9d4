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
    QImageReader::setAllocationLimit(kPictureAllocationLimitMb);
    ByteDevice device(bytes);
    const std::unique_ptr<QImageReader> reader = readerFor(device.buffer(), name);
    reader->setAutoTransform(true);
    // The limit holds for the 32-bit picture this becomes, not only for the reader's own:
    // one byte a pixel would admit four times as many.
    const QSize size = reader->size();
    if (size.isValid()) checkPictureSize(size.width(), size.height(), name);
    QImage image = reader->read();
    if (image.isNull()) fail(name, reader->errorString().toStdString());
    checkPictureSize(image.width(), image.height(), name); // for readers that tell no size
    if (image.format() == QImage::Format_ARGB32) {
        // Transparent pixels show their colour on white, as a picture viewer does: in place,
        // as Qt's painter blends them.
        for (int y = 0; y < image.height(); ++y) {
            auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x, ++pixel) {
                const std::uint32_t a = qAlpha(*pixel);
                *pixel = qRgb(static_cast<int>(onWhite(qRed(*pixel), a)),
                              static_cast<int>(onWhite(qGreen(*pixel), a)),
                              static_cast<int>(onWhite(qBlue(*pixel), a)));
            }
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
    } else if (image.format() != QImage::Format_RGB32) {
        // The same for every other format, through the painter.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            if (flat.isNull()) fail(name, "there is not enough memory for its pixels.");
            flat.fill(Qt::white);
            flat.setDevicePixelRatio(image.devicePixelRatio());
            {
                QPainter painter(&flat);
                painter.drawImage(0, 0, image);
            }
            image = flat;
        } else {
            image = image.convertToFormat(QImage::Format_RGB32);
        }
        if (image.isNull()) fail(name, "there is not enough memory for its pixels.");
    }
    return image;
}

QImage readWithQt(const std::string& path) {
    Input input(path);
    return readWithQt(input.readAll(), input.name());
}

} // namespace tw::toolkit::decoding
