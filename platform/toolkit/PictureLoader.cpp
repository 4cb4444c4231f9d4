#include "PictureLoader.h"

#include "Error.h"
#include "PictureDecoding.h"

#include <QImageReader>
#include <QPainter>
#include <QTransform>

namespace tw::toolkit {
namespace decoding {
namespace {

// The EXIF orientation Qt's reader finds in the file, applied as its automatic
// transformation applies it.
void orientAsQt(QImage& image, const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    const QImageIOHandler::Transformations t = reader.transformation();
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

} // namespace

QImage readWithQt(const std::string& path) {
    QImageReader::setAllocationLimit(kPictureAllocationLimitMb);
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        throw Error("Could not read the picture " + path + ": " +
                    reader.errorString().toStdString());
    }
    if (image.format() != QImage::Format_RGB32) {
        // Transparent pixels show their colour on white, as a picture viewer does.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            if (flat.isNull()) throw Error("Not enough memory for the picture " + path + ".");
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
        if (image.isNull()) throw Error("Not enough memory for the picture " + path + ".");
    }
    return image;
}

DecodedPicture decodePicture(const std::string& path, PixelOptions options) {
    {
        InputFile file(path);
        if (file.isOpen()) {
            file.refill();
            std::optional<QImage> image;
            Decoder decoder = Decoder::Qt;
            switch (recognise(file.data(), file.available())) {
            case PictureKind::Jpeg:
                image = decodeJpeg(file, options);
                decoder = Decoder::Jpeg;
                break;
            case PictureKind::Png:
                image = decodePng(file, options);
                decoder = Decoder::Png;
                break;
            case PictureKind::Other:
                break;
            }
            if (image) {
                orientAsQt(*image, path);
                return {std::move(*image), decoder};
            }
        }
    }
    // Every other format, the cases above leave to Qt, and a file that cannot be opened
    // (Qt's reader says why).
    return {readWithQt(path), Decoder::Qt};
}

} // namespace decoding

QImage loadPicture(const std::string& path) {
    return decoding::decodePicture(path).image;
}

} // namespace tw::toolkit
