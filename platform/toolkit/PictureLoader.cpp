#include "PictureLoader.h"

#include "PictureDecoding.h"

namespace tw::toolkit {
namespace decoding {
namespace {

// The file is read once: the JPEG and PNG decoders stream it, and what they leave to Qt
// (every other format, and the rare layouts they do not take) Qt reads from the bytes read.
DecodedPicture decode(Input& input, PixelOptions options) {
    input.refill();
    std::optional<QImage> image;
    Decoder decoder = Decoder::Qt;
    switch (recognise(input.data(), input.available())) {
    case PictureKind::Jpeg:
        image = decodeJpeg(input, options);
        decoder = Decoder::Jpeg;
        break;
    case PictureKind::Png:
        image = decodePng(input, options);
        decoder = Decoder::Png;
        break;
    case PictureKind::Other:
        break;
    }
    if (image) {
        orientAsQt(*image, input.head(), input.name());
        return {std::move(*image), decoder};
    }
    input.rewind();
    return {readWithQt(input.readAll(), input.name()), Decoder::Qt};
}

} // namespace

DecodedPicture decodePicture(const std::string& path, PixelOptions options) {
    Input input(path);
    return decode(input, options);
}

DecodedPicture decodePictureBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                  PixelOptions options) {
    Input input(bytes.data(), bytes.size(), name);
    return decode(input, options);
}

} // namespace decoding

QImage loadPicture(const std::string& path) {
    return decoding::decodePicture(path).image;
}

} // namespace tw::toolkit
