// JPEG through libjpeg-turbo, the library Qt's JPEG plugin reads with, set up the way the
// plugin sets it up (accurate integer IDCT, fancy upsampling), so the pixels are the
// plugin's; libjpeg-turbo writes them straight into the picture as blue, green, red, 0xFF.
#include "PictureDecoding.h"

#include "Error.h"

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
// jpeglib.h first: jerror.h names the message codes.
#include <jerror.h>

namespace tw::toolkit::decoding {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void stop(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean pixels are missing or wrong stop the decoding: the data ended early,
// an entropy code or restart marker is broken, or the scans of a progressive picture do
// not fit together. The others (bytes to skip before a marker, an unknown JFIF version or
// Adobe transform code) leave the picture whole and are ignored, as Qt does.
void warnOrStop(j_common_ptr info, int level) {
    if (level >= 0) return; // trace messages
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        stop(info);
    default:
        break;
    }
}

void stayQuiet(j_common_ptr) {}

// Feeds libjpeg from the input. At the end of the picture it makes up an end-of-picture
// marker, as Qt's reader does: libjpeg then fills what is missing with grey and warns
// (premature end of data segment) only if it needed the data.
struct Source {
    jpeg_source_mgr pub;
    Input* input;
    bool endMadeUp = false;
    JOCTET end[2] = {0xFF, JPEG_EOI};
    std::string readError; // the system's reason when the file could not be read
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* src = reinterpret_cast<Source*>(info->src);
    src->input->consume(src->input->available());
    std::size_t n = 0;
    bool readFailed = false;
    try {
        n = src->input->refill();
    } catch (const Error& e) {
        src->readError = e.what();
        readFailed = true;
    }
    if (readFailed) ERREXIT(info, JERR_FILE_READ); // leaves by longjmp, outside the handler
    if (n == 0) {
        src->endMadeUp = true;
        src->pub.next_input_byte = src->end;
        src->pub.bytes_in_buffer = sizeof src->end;
    } else {
        src->pub.next_input_byte = src->input->data();
        src->pub.bytes_in_buffer = n;
    }
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        fillInput(info);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr) {}

// Owns the decompressor; destroying it frees everything libjpeg allocated.
class Decompressor {
  public:
    explicit Decompressor(Input& input) {
        info.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = stop;
        err.pub.emit_message = warnOrStop;
        err.pub.output_message = stayQuiet;
        err.message[0] = '\0';
        jpeg_create_decompress(&info);
        source.pub.init_source = initSource;
        source.pub.fill_input_buffer = fillInput;
        source.pub.skip_input_data = skipInput;
        source.pub.resync_to_restart = jpeg_resync_to_restart;
        source.pub.term_source = termSource;
        source.pub.next_input_byte = input.data();
        source.pub.bytes_in_buffer = input.available();
        source.input = &input;
        info.src = &source.pub;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct info{};
    ErrorManager err{};
    Source source{};
};

// The libjpeg calls, each behind setjmp: on an error or a stopping warning they return
// false with the message in d.err. No C++ object lives in these frames.
bool readHeader(Decompressor& d) {
    if (setjmp(d.err.jump)) return false;
    jpeg_read_header(&d.info, TRUE);
    return true;
}

// CMYK as Qt's plugin turns it into RGB: each ink times K, for Adobe's inverted CMYK.
void cmykToBgrx(JSAMPROW row, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, row += 4) {
        const unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        row[0] = static_cast<JSAMPLE>(k * y / 255);
        row[1] = static_cast<JSAMPLE>(k * m / 255);
        row[2] = static_cast<JSAMPLE>(k * c / 255);
        row[3] = 0xFF;
    }
}

bool readPixels(Decompressor& d, JSAMPARRAY rows, bool cmyk) {
    jpeg_decompress_struct* info = &d.info;
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(info);
    // A picture of several scans is read whole by jpeg_start_decompress: if the file
    // ended first, later scans (or refinements) are missing.
    if (jpeg_has_multiple_scans(info) && d.source.endMadeUp) {
        info->err->msg_code = JWRN_JPEG_EOF;
        stop(reinterpret_cast<j_common_ptr>(info));
    }
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION n = jpeg_read_scanlines(info, rows + first, info->output_height - first);
        if (cmyk) {
            for (JDIMENSION y = first; y < first + n; ++y)
                cmykToBgrx(rows[y], info->output_width);
        }
    }
    return true;
}

// Throws the error that stopped libjpeg: the system's, when the file could not be read.
[[noreturn]] void failed(const Decompressor& d, const std::string& name, bool inPixels) {
    if (!d.source.readError.empty()) throw Error(d.source.readError);
    if (inPixels)
        throw Error("Could not read the picture " + name + ": the file is damaged or cut short (" +
                    d.err.message + ").");
    throw Error("Could not read the picture " + name + ": " + d.err.message);
}

} // namespace

std::optional<QImage> decodeJpeg(Input& input, PixelOptions options) {
    Decompressor d(input);
    if (!readHeader(d)) failed(d, input.name(), false);

    bool cmyk = false;
    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        d.info.out_color_space = JCS_EXT_BGRX; // the X byte is 0xFF
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.info.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        return std::nullopt;
    }
    // Qt's plugin at its default quality: libjpeg's accurate integer IDCT and fancy
    // (triangle filter) upsampling of subsampled colour.
    d.info.dct_method = JDCT_ISLOW;
    d.info.do_fancy_upsampling = TRUE;
    d.info.scale_num = d.info.scale_denom = 1;
    jpeg_calc_output_dimensions(&d.info);
    if (d.info.output_components != 4) return std::nullopt;

    QImage image = allocateRgb32(static_cast<int>(d.info.output_width),
                                 static_cast<int>(d.info.output_height), input.name(), options);
    input.commit();
    std::vector<JSAMPROW> rows(d.info.output_height);
    uchar* const bits = image.bits();
    for (JDIMENSION y = 0; y < d.info.output_height; ++y)
        rows[y] = bits + static_cast<qsizetype>(y) * image.bytesPerLine();
    if (!readPixels(d, rows.data(), cmyk)) failed(d, input.name(), true);
    return image;
}

} // namespace tw::toolkit::decoding
