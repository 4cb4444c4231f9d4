// loadPicture() against Qt's image reader: the same pixels, bit for bit, for every JPEG
// and PNG layout and for GIF and BMP files; damaged or cut-short files are errors; the
// size limit holds; forged chunk lengths cost no memory; the file is read once, so pipes
// work; file names are bytes; a file that cannot be read says why. Every test name starts
// with "toolkit", so that ctest -R toolkit runs them all.
#include "Error.h"
#include "PictureDecoding.h"
#include "PictureLoader.h"
#include "PictureWriters.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using namespace twtest;
using tw::toolkit::decoding::decodePicture;
using tw::toolkit::decoding::Decoder;
using tw::toolkit::decoding::readWithQt;

const char* decoderName(Decoder d) {
    switch (d) {
    case Decoder::Jpeg:
        return "JPEG decoder";
    case Decoder::Png:
        return "PNG decoder";
    case Decoder::Qt:
        return "Qt's reader";
    }
    return "?";
}

std::size_t distinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        colours.insert(row, row + image.width());
    }
    return colours.size();
}

// Compares two RGB32 pictures pixel for pixel, naming the first difference.
testing::AssertionResult samePixels(const QImage& ours, const QImage& qt) {
    if (ours.format() != QImage::Format_RGB32)
        return testing::AssertionFailure() << "format " << ours.format();
    if (ours.size() != qt.size())
        return testing::AssertionFailure()
               << ours.width() << " x " << ours.height() << " against Qt's " << qt.width() << " x "
               << qt.height();
    for (int y = 0; y < qt.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(qt.constScanLine(y));
        for (int x = 0; x < qt.width(); ++x)
            if (a[x] != b[x])
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << a[x]
                       << ", Qt's reader gives " << b[x];
    }
    return testing::AssertionSuccess();
}

struct Case {
    Case(std::string n, std::function<Bytes()> w, Decoder d, std::string s)
        : name(std::move(n)), write(std::move(w)), decoder(d), suffix(std::move(s)) {}
    std::string name;
    std::function<Bytes()> write;
    Decoder decoder;    // the decoder that must read it
    std::string suffix; // the file name's suffix; the content decides the decoder
    // For 16-bit PNGs with a transparent colour, which Qt's reader misreads (it reads
    // 6-byte RGB pixels as 8-byte RGBA ones): Qt's reading of the same picture without
    // the transparent colour, with the pixels of that colour white.
    std::optional<PngOptions> keyed;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

Case jpeg(std::string name, JpegOptions o) {
    return {std::move(name), [o] { return writeJpeg(o); }, Decoder::Jpeg, ".jpg"};
}

Case png(std::string name, PngOptions o, Decoder decoder = Decoder::Png) {
    return {std::move(name), [o] { return writePng(o); }, decoder, ".png"};
}

JpegOptions sampling(int h, int v) {
    JpegOptions o;
    o.lumaH = h;
    o.lumaV = v;
    return o;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    list.push_back(jpeg("jpeg_baseline_420", sampling(2, 2)));
    list.push_back(jpeg("jpeg_422", sampling(2, 1)));
    list.push_back(jpeg("jpeg_440", sampling(1, 2)));
    list.push_back(jpeg("jpeg_444", sampling(1, 1)));
    JpegOptions progressive = sampling(2, 2);
    progressive.progressive = true;
    list.push_back(jpeg("jpeg_progressive_420", progressive));
    JpegOptions progressive444 = sampling(1, 1);
    progressive444.progressive = true;
    list.push_back(jpeg("jpeg_progressive_444", progressive444));
    JpegOptions restarts;
    restarts.restartRows = 1;
    list.push_back(jpeg("jpeg_restart_markers", restarts));
    JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    list.push_back(jpeg("jpeg_arithmetic", arithmetic));
    JpegOptions lowQuality;
    lowQuality.quality = 20;
    list.push_back(jpeg("jpeg_quality_20", lowQuality));
    for (auto [name, colour] :
         {std::pair{"jpeg_grey", JpegColour::Grey}, std::pair{"jpeg_rgb", JpegColour::Rgb},
          std::pair{"jpeg_cmyk", JpegColour::Cmyk}, std::pair{"jpeg_ycck", JpegColour::Ycck}}) {
        JpegOptions o;
        o.colour = colour;
        list.push_back(jpeg(name, o));
    }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        JpegOptions o;
        o.exifOrientation = orientation;
        list.push_back(jpeg("jpeg_exif_orientation_" + std::to_string(orientation), o));
    }
    // Junk before the end marker: libjpeg warns but the picture is whole.
    list.push_back({"jpeg_extraneous_bytes",
                    [] {
                        Bytes b = writeJpeg({});
                        b.insert(b.end() - 2, {0x00, 0x11, 0x22});
                        return b;
                    },
                    Decoder::Jpeg, ".jpg"});
    // Without its end marker a one-scan JPEG still has all its pixels.
    list.push_back({"jpeg_without_end_marker",
                    [] {
                        Bytes b = writeJpeg({});
                        b.resize(b.size() - 2);
                        return b;
                    },
                    Decoder::Jpeg, ".jpg"});
    // The content decides, not the name.
    list.push_back({"jpeg_named_png", [] { return writeJpeg({}); }, Decoder::Jpeg, ".png"});

    for (int depth : {1, 2, 4, 8, 16}) {
        PngOptions o;
        o.colourType = 0;
        o.depth = depth;
        list.push_back(png("png_grey_" + std::to_string(depth), o));
        o.transparentColour = true;
        list.push_back(png("png_grey_" + std::to_string(depth) + "_trns", o));
        if (depth == 16) list.back().keyed = o;
    }
    PngOptions grey16All;
    grey16All.colourType = 0;
    grey16All.depth = 16;
    grey16All.everySample = true;
    list.push_back(png("png_grey_16_every_value", grey16All));
    for (int depth : {8, 16}) {
        PngOptions o;
        o.colourType = 4;
        o.depth = depth;
        list.push_back(png("png_grey_alpha_" + std::to_string(depth), o,
                           depth == 16 ? Decoder::Qt : Decoder::Png));
    }
    PngOptions greyAlphaAll;
    greyAlphaAll.colourType = 4;
    greyAlphaAll.everySample = true;
    list.push_back(png("png_grey_alpha_8_every_pair", greyAlphaAll));
    for (int depth : {1, 2, 4, 8}) {
        PngOptions o;
        o.colourType = 3;
        o.depth = depth;
        list.push_back(png("png_palette_" + std::to_string(depth), o));
        o.transparentColour = true;
        list.push_back(png("png_palette_" + std::to_string(depth) + "_trns", o));
    }
    PngOptions shortPalette;
    shortPalette.colourType = 3;
    shortPalette.paletteSize = 100;
    shortPalette.indicesPast = 40;
    list.push_back(png("png_palette_8_indices_past_the_palette", shortPalette));
    PngOptions shortPalette4 = shortPalette;
    shortPalette4.depth = 4;
    shortPalette4.paletteSize = 9;
    shortPalette4.transparentColour = true;
    list.push_back(png("png_palette_4_indices_past_the_palette_trns", shortPalette4));
    PngOptions onePalette;
    onePalette.colourType = 3;
    onePalette.depth = 1;
    onePalette.paletteSize = 1;
    onePalette.indicesPast = 30;
    list.push_back(png("png_palette_1_one_entry", onePalette));
    for (int depth : {8, 16}) {
        PngOptions o;
        o.depth = depth;
        list.push_back(png("png_rgb_" + std::to_string(depth), o));
        o.transparentColour = true;
        list.push_back(png("png_rgb_" + std::to_string(depth) + "_trns", o));
        if (depth == 16) list.back().keyed = o;
        PngOptions a;
        a.colourType = 6;
        a.depth = depth;
        list.push_back(
            png("png_rgba_" + std::to_string(depth), a, depth == 16 ? Decoder::Qt : Decoder::Png));
    }
    PngOptions rgb16All;
    rgb16All.depth = 16;
    rgb16All.everySample = true;
    list.push_back(png("png_rgb_16_every_value", rgb16All));
    PngOptions rgbaAll;
    rgbaAll.colourType = 6;
    rgbaAll.everySample = true;
    list.push_back(png("png_rgba_8_every_pair", rgbaAll));
    for (auto [name, type, depth] : {std::tuple{"rgb_8", 2, 8}, std::tuple{"rgba_8", 6, 8},
                                     std::tuple{"grey_2", 0, 2}, std::tuple{"grey_alpha_8", 4, 8},
                                     std::tuple{"palette_4", 3, 4}, std::tuple{"rgb_16", 2, 16}}) {
        PngOptions o;
        o.colourType = type;
        o.depth = depth;
        o.interlaced = true;
        list.push_back(png(std::string("png_interlaced_") + name, o));
    }
    list.push_back({"png_named_jpg", [] { return writePng({}); }, Decoder::Png, ".jpg"});
    // Other formats stay with Qt's reader.
    list.push_back({"bmp",
                    [] {
                        QImage image(31, 17, QImage::Format_RGB32);
                        for (int y = 0; y < 17; ++y)
                            for (int x = 0; x < 31; ++x)
                                image.setPixel(x, y, qRgb(x * 8, y * 15, (x ^ y) * 9));
                        QByteArray data;
                        QBuffer buffer(&data);
                        buffer.open(QIODevice::WriteOnly);
                        image.save(&buffer, "BMP");
                        return Bytes(data.begin(), data.end());
                    },
                    Decoder::Qt, ".bmp"});
    return list;
}

// Qt's reading of the picture without its transparent colour, that colour white.
QImage qtWithColourOnWhite(const PngOptions& keyed, const std::string& path, int& clear) {
    PngOptions opaque = keyed;
    opaque.transparentColour = false;
    writeFile(path, writePng(opaque));
    QImage out = readWithQt(path);
    clear = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            if (hasTransparentColour(keyed, x, y)) {
                out.setPixel(x, y, 0xFFFFFFFFu);
                ++clear;
            }
        }
    }
    return out;
}

class SameAsQt : public testing::TestWithParam<Case> {};

TEST_P(SameAsQt, PixelsEqualQtsReader) {
    const Case& c = GetParam();
    TempDir dir;
    const auto path = (dir / ("picture" + c.suffix)).string();
    writeFile(path, c.write());

    int clear = 0;
    const QImage qt = c.keyed ? qtWithColourOnWhite(*c.keyed, (dir / "opaque.png").string(), clear)
                              : readWithQt(path);
    ASSERT_FALSE(qt.isNull());
    if (c.keyed) {
        EXPECT_GT(clear, 0);
    }
    // A picture of a few colours could hide a wrong conversion.
    EXPECT_GE(distinctColours(qt), 2u);

    const auto decoded = decodePicture(path);
    EXPECT_EQ(decoderName(decoded.decoder), std::string(decoderName(c.decoder)));
    EXPECT_TRUE(samePixels(decoded.image, qt));
    EXPECT_TRUE(samePixels(tw::toolkit::loadPicture(path), qt));
}

INSTANTIATE_TEST_SUITE_P(toolkit, SameAsQt, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(toolkit, OrientationTurnsThePicture) {
    // Orientation 6 (turned a quarter clockwise) swaps width and height.
    JpegOptions o;
    o.exifOrientation = 6;
    TempDir dir;
    const auto path = (dir / "turned.jpg").string();
    writeFile(path, writeJpeg(o));
    const QImage image = tw::toolkit::loadPicture(path);
    EXPECT_EQ(image.width(), o.height);
    EXPECT_EQ(image.height(), o.width);
}

// Qt's reader on the file itself, its picture turned into 32-bit pixels as the loader
// always has: what loadPicture gave before it read files once.
QImage qtFromFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.format() == QImage::Format_RGB32) return image;
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

// GIF and BMP files, which Qt's reader reads, in the layouts it reads, and the PNG layouts
// left to it.
struct QtFormat {
    std::string name;
    std::function<Bytes()> write;
    std::string suffix;
    std::function<std::uint32_t(int, int)> pixel; // the colour written at (x, y), if opaque
};

void PrintTo(const QtFormat& f, std::ostream* out) {
    *out << f.name;
}

QtFormat gif(std::string name, GifOptions o) {
    return {std::move(name), [o] { return writeGif(o); }, ".gif",
            [o](int x, int y) { return gifPixel(o, x, y); }};
}

QtFormat bmp(std::string name, BmpOptions o) {
    return {std::move(name), [o] { return writeBmp(o); }, ".bmp",
            [o](int x, int y) { return bmpPixel(o, x, y); }};
}

std::vector<QtFormat> qtFormats() {
    std::vector<QtFormat> list;
    list.push_back(gif("gif_256_colours", {}));
    list.push_back(gif("gif_4_colours", {.colours = 4}));
    list.push_back(gif("gif_2_colours_of_the_image", {.colours = 2, .localColours = true}));
    list.push_back(gif("gif_interlaced", {.interlaced = true}));
    list.push_back(gif("gif_transparent_with_comment", {.transparent = 5, .comment = true}));
    for (int depth : {1, 4, 8, 16, 24, 32})
        list.push_back(bmp("bmp_" + std::to_string(depth), {.depth = depth}));
    list.push_back(bmp("bmp_16_bit_fields", {.depth = 16, .packing = BmpPacking::BitFields}));
    list.push_back(bmp("bmp_rle8", {.depth = 8, .packing = BmpPacking::Rle}));
    list.push_back(bmp("bmp_rle4", {.depth = 4, .packing = BmpPacking::Rle}));
    list.push_back(bmp("bmp_24_top_down", {.topDown = true}));
    list.push_back(bmp("bmp_24_os2_header", {.headerSize = 12}));
    list.push_back(bmp("bmp_8_v5_header", {.depth = 8, .headerSize = 124}));
    // Every pair of a value and an alpha, shown on white.
    QtFormat alpha =
        bmp("bmp_32_alpha_every_pair",
            {.depth = 32, .packing = BmpPacking::BitFields, .headerSize = 108, .alpha = true});
    alpha.pixel = nullptr;
    list.push_back(alpha);
    // PNG layouts the loader's decoder leaves to Qt's reader.
    for (auto [name, type] : {std::pair{"png_rgba_16", 6}, std::pair{"png_grey_alpha_16", 4}}) {
        PngOptions o;
        o.colourType = type;
        o.depth = 16;
        list.push_back({name, [o] { return writePng(o); }, ".png", nullptr});
    }
    return list;
}

class QtFormats : public testing::TestWithParam<QtFormat> {};

// Whole files load as Qt's reader reads them from the file, and hold what was written.
TEST_P(QtFormats, LoadAsQtReadsTheFile) {
    const QtFormat& f = GetParam();
    TempDir dir;
    const auto path = (dir / ("picture" + f.suffix)).string();
    writeFile(path, f.write());
    const QImage qt = qtFromFile(path);
    ASSERT_FALSE(qt.isNull());
    EXPECT_GE(distinctColours(qt), 2u);
    for (int y = 0; f.pixel && y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x)
            ASSERT_EQ(qt.pixel(x, y), f.pixel(x, y)) << "at (" << x << ", " << y << ")";

    const auto decoded = decodePicture(path);
    EXPECT_EQ(decoderName(decoded.decoder), std::string(decoderName(Decoder::Qt)));
    EXPECT_TRUE(samePixels(decoded.image, qt));
}

INSTANTIATE_TEST_SUITE_P(toolkit, QtFormats, testing::ValuesIn(qtFormats()),
                         [](const auto& info) { return info.param.name; });

// Files cut short or damaged: each is a tw::Error naming the file and the fault.
struct Damaged {
    std::string name;
    std::function<Bytes()> write;
    std::string fault; // a part of the description
};

void PrintTo(const Damaged& d, std::ostream* out) {
    *out << d.name;
}

Bytes cutAt(Bytes b, double fraction) {
    b.resize(static_cast<std::size_t>(static_cast<double>(b.size()) * fraction));
    return b;
}

// Cuts a progressive JPEG just before its last scan: every earlier scan is whole.
Bytes beforeLastScan(Bytes b) {
    for (std::size_t i = b.size() - 2; i > 0; --i) {
        if (b[i] == 0xFF && b[i + 1] == 0xDA) {
            b.resize(i);
            return b;
        }
    }
    return {};
}

std::vector<Damaged> damaged() {
    JpegOptions progressive;
    progressive.progressive = true;
    PngOptions interlaced;
    interlaced.interlaced = true;
    std::vector<Damaged> list = {
        {"jpeg_cut_at_60_percent", [] { return cutAt(writeJpeg({}), 0.6); },
         "premature end of data segment"},
        {"progressive_jpeg_cut_at_60_percent",
         [progressive] { return cutAt(writeJpeg(progressive), 0.6); }, "Premature end"},
        {"progressive_jpeg_without_its_last_scan",
         [progressive] { return beforeLastScan(writeJpeg(progressive)); }, "Premature end"},
        {"jpeg_cut_in_its_header", [] { return cutAt(writeJpeg({}), 0.02); }, "JPEG"},
        {"png_cut_at_60_percent", [] { return cutAt(writePng({}), 0.6); }, "file ends"},
        {"interlaced_png_cut_at_60_percent",
         [interlaced] { return cutAt(writePng(interlaced), 0.6); }, "file ends"},
        {"png_without_its_end_chunk",
         [] {
             Bytes b = writePng({});
             b.resize(b.size() - 12);
             return b;
         },
         "file ends"},
        {"png_with_a_broken_checksum",
         [] {
             Bytes b = writePng({});
             b[b.size() / 2] ^= 0x55; // inside the pixel data
             return b;
         },
         ""},
        {"undecodable", [] { return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}; }, ""},
        {"jpeg_signature_then_junk",
         [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8}; }, ""},
    };
    // GIF and BMP files that end early, which Qt's reader fills up without a word.
    for (const QtFormat& f : qtFormats()) {
        for (int percent : {10, 50, 90}) {
            list.push_back({f.name + "_cut_at_" + std::to_string(percent) + "_percent",
                            [f, percent] { return cutAt(f.write(), percent / 100.0); },
                            "the file is damaged or cut short"});
        }
    }
    return list;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class DamagedFile : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedFile, IsAnError) {
    const Damaged& d = GetParam();
    TempDir dir;
    const auto path = (dir / "damaged.pic").string();
    const Bytes bytes = d.write();
    ASSERT_FALSE(bytes.empty());
    writeFile(path, bytes);
    try {
        tw::toolkit::loadPicture(path);
        FAIL() << "the damaged file loaded";
    } catch (const tw::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Could not read the picture " + path + ": "), std::string::npos)
            << message;
        EXPECT_NE(lower(message).find(lower(d.fault)), std::string::npos) << message;
        EXPECT_GT(message.size(), ("Could not read the picture " + path + ": ").size());
    }
}

INSTANTIATE_TEST_SUITE_P(toolkit, DamagedFile, testing::ValuesIn(damaged()),
                         [](const auto& info) { return info.param.name; });

TEST(toolkit, MissingFileIsAnError) {
    TempDir dir;
    EXPECT_THROW(tw::toolkit::loadPicture((dir / "absent.png").string()), tw::Error);
}

// Runs `work` on a thread of its own without the capabilities that let root read any
// file (they are a thread's own), so that a file without read permission cannot be read
// there by root either. Returns false when the thread can still read `unreadable`.
bool withoutReadOverride(const std::string& unreadable, const std::function<void()>& work) {
    bool denied = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) == 0) {
            data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            syscall(SYS_capset, &header, data);
        }
        const int fd = open(unreadable.c_str(), O_RDONLY | O_CLOEXEC);
        denied = fd < 0 && errno == EACCES;
        if (fd >= 0) close(fd);
        if (denied) work();
    });
    thread.join();
    return denied;
}

// A file that cannot be read: the error names it and gives the system's reason.
struct Unreadable {
    std::string name;
    std::function<std::string(const TempDir&)> make; // makes it and returns its path
    std::string reason;
    bool unpermitted = false; // read permission is missing
};

void PrintTo(const Unreadable& u, std::ostream* out) {
    *out << u.name;
}

std::vector<Unreadable> unreadable() {
    return {
        {"missing", [](const TempDir& d) { return (d / "absent.png").string(); },
         "No such file or directory"},
        {"missing_with_a_name_that_is_not_utf8",
         [](const TempDir& d) { return (d / "\xff\xfe absent.png").string(); },
         "No such file or directory"},
        {"a_folder",
         [](const TempDir& d) {
             fs::create_directory(d / "folder.png");
             return (d / "folder.png").string();
         },
         "Is a directory"},
        {"without_read_permission",
         [](const TempDir& d) {
             const auto path = (d / "locked.gif").string();
             writeFile(path, writeGif({}));
             chmod(path.c_str(), 0);
             return path;
         },
         "Permission denied", true},
    };
}

class UnreadableFile : public testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableFile, SaysWhy) {
    const Unreadable& u = GetParam();
    TempDir dir;
    const std::string path = u.make(dir);
    std::string message;
    const auto load = [&] {
        try {
            tw::toolkit::loadPicture(path);
        } catch (const tw::Error& e) {
            message = e.what();
        }
    };
    if (u.unpermitted) {
        if (!withoutReadOverride(path, load)) GTEST_SKIP() << "this thread can read the file";
    } else {
        load();
    }
    // The name as text: bytes that are not UTF-8 become replacement characters.
    const std::string shown = QString::fromUtf8(path.data(), std::ssize(path)).toStdString();
    EXPECT_EQ(message, "Could not read the picture " + shown + ": " + u.reason + ".");
    EXPECT_EQ(QString::fromUtf8(message.data(), std::ssize(message)).toStdString(), message)
        << "not UTF-8";
}

INSTANTIATE_TEST_SUITE_P(toolkit, UnreadableFile, testing::ValuesIn(unreadable()),
                         [](const auto& info) { return info.param.name; });

// File names are the file system's bytes: a name that is not UTF-8 loads as any other,
// its EXIF orientation included.
class NameNotUtf8 : public testing::TestWithParam<QtFormat> {};

TEST_P(NameNotUtf8, LoadsAsUnderAPlainName) {
    const QtFormat& f = GetParam();
    TempDir dir;
    const auto plain = (dir / ("plain" + f.suffix)).string();
    const auto odd = (dir / ("\xff\xfe" + f.suffix)).string();
    const Bytes bytes = f.write();
    writeFile(plain, bytes);
    writeFile(odd, bytes);
    const QImage qt = qtFromFile(plain);
    ASSERT_FALSE(qt.isNull());
    EXPECT_TRUE(samePixels(tw::toolkit::loadPicture(odd), qt));
}

std::vector<QtFormat> oddlyNamed() {
    JpegOptions turned;
    turned.exifOrientation = 6;
    return {{"jpeg_turned_by_exif", [turned] { return writeJpeg(turned); }, ".jpg", {}},
            gif("gif", {}),
            bmp("bmp", {})};
}

INSTANTIATE_TEST_SUITE_P(toolkit, NameNotUtf8, testing::ValuesIn(oddlyNamed()),
                         [](const auto& info) { return info.param.name; });

// A picture from a pipe: a named one, or one the shell gives as /dev/fd/N, as for
// <(cat picture.gif). A pipe can be read only once.
struct PipeCase {
    std::string name;
    QtFormat picture;
    bool named = true; // a named pipe (mkfifo), else /dev/fd/N of an unnamed one
};

void PrintTo(const PipeCase& p, std::ostream* out) {
    *out << p.name;
}

std::vector<PipeCase> pipeCases() {
    std::vector<PipeCase> list;
    for (const QtFormat& f : oddlyNamed()) {
        list.push_back({"named_pipe_" + f.name, f, true});
        list.push_back({"dev_fd_" + f.name, f, false});
    }
    PngOptions large; // more than one block of the reader
    large.width = 700;
    large.height = 500;
    list.push_back(
        {"named_pipe_png", {"png", [large] { return writePng(large); }, ".png", {}}, true});
    return list;
}

class FromPipe : public testing::TestWithParam<PipeCase> {};

TEST_P(FromPipe, LoadsAsFromAFile) {
    const PipeCase& c = GetParam();
    TempDir dir;
    const Bytes bytes = c.picture.write();
    const auto file = (dir / ("picture" + c.picture.suffix)).string();
    writeFile(file, bytes);
    const QImage qt = qtFromFile(file);
    ASSERT_FALSE(qt.isNull());

    std::string path;
    int ends[2] = {-1, -1};
    if (c.named) {
        path = (dir / "pipe").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        path = "/dev/fd/" + std::to_string(ends[0]);
    }
    std::thread writer([&] {
        // A reader that stops early makes write() fail with EPIPE instead of a signal.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = c.named ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : ends[1];
        for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (fd >= 0) close(fd);
    });
    auto loading = std::async(std::launch::async, [&] { return tw::toolkit::loadPicture(path); });
    // Only a guard against a hang: a loader that opens the named pipe a second time waits
    // for a writer that never comes. A writer that writes nothing then releases it.
    if (loading.wait_for(std::chrono::minutes(3)) == std::future_status::timeout) {
        ADD_FAILURE() << "the loader still waits for the pipe";
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    }
    if (c.named) {
        // Releases a writer still waiting for a reader.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    }
    writer.join();
    if (!c.named) close(ends[0]);
    try {
        EXPECT_TRUE(samePixels(loading.get(), qt));
    } catch (const tw::Error& e) {
        ADD_FAILURE() << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(toolkit, FromPipe, testing::ValuesIn(pipeCases()),
                         [](const auto& info) { return info.param.name; });

// A PNG chunk whose length claims far more bytes than the file holds (here 1.75 GB in a
// few hundred bytes) is refused without the memory it claims.
struct ForgedChunk {
    std::string name;
    std::function<Bytes()> write;
};

void PrintTo(const ForgedChunk& f, std::ostream* out) {
    *out << f.name;
}

constexpr std::uint32_t kForgedLength = 0x70000025;

// `png` with a chunk of type `type` claiming kForgedLength bytes at `at`, followed by
// `filler` bytes of the claimed data.
Bytes withForgedChunk(Bytes png, std::size_t at, const char* type, std::size_t filler) {
    Bytes chunk;
    for (int k = 0; k < 4; ++k)
        chunk.push_back(static_cast<std::uint8_t>(kForgedLength >> (24 - 8 * k)));
    chunk.insert(chunk.end(), type, type + 4);
    for (std::size_t i = 0; i < filler; ++i)
        chunk.push_back(static_cast<std::uint8_t>('a' + i % 26));
    png.resize(at);
    png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

std::vector<ForgedChunk> forgedChunks() {
    constexpr std::size_t kAfterHeader = 8 + 25; // the signature and IHDR
    std::vector<ForgedChunk> list;
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "eXIf", "ruSt"}) {
        list.push_back({std::string(type) + "_before_the_pixels",
                        [type] { return withForgedChunk(writePng({}), kAfterHeader, type, 176); }});
    }
    // After the pixels, in place of the end chunk: read once the pixels are decoded.
    list.push_back({"tEXt_after_the_pixels", [] {
                        const Bytes png = writePng({});
                        return withForgedChunk(png, png.size() - 12, "tEXt", 176);
                    }});
    // A layout left to Qt's reader.
    list.push_back({"tEXt_after_the_pixels_of_16_bit_rgba", [] {
                        PngOptions o;
                        o.colourType = 6;
                        o.depth = 16;
                        const Bytes png = writePng(o);
                        return withForgedChunk(png, png.size() - 12, "tEXt", 176);
                    }});
    return list;
}

// The process's resident memory in kB: now, and at its peak.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

class ForgedChunkLength : public testing::TestWithParam<ForgedChunk> {};

TEST_P(ForgedChunkLength, IsRefusedWithoutItsMemory) {
    TempDir dir;
    const auto path = (dir / "forged.png").string();
    writeFile(path, GetParam().write());
    // Starts the peak afresh at the memory in use now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS:");
    ASSERT_GT(before, 0);
    ASSERT_LE(statusKb("VmHWM:"), before + 1024) << "the peak was not reset";
    EXPECT_THROW(tw::toolkit::loadPicture(path), tw::Error);
    const long grown = statusKb("VmHWM:") - before;
    EXPECT_LT(grown, 64 * 1024) << "kB more memory at the peak";
}

INSTANTIATE_TEST_SUITE_P(toolkit, ForgedChunkLength, testing::ValuesIn(forgedChunks()),
                         [](const auto& info) { return info.param.name; });

// A header announcing more pixels than the limit is refused before any pixel is decoded.
TEST(toolkit, HugePicturesAreRefused) {
    TempDir dir;
    // A JPEG whose frame header says 30000 x 30000.
    Bytes j = writeJpeg({});
    bool patched = false;
    for (std::size_t i = 0; i + 8 < j.size() && !patched; ++i) {
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = 30000 >> 8, j[i + 6] = 30000 & 255; // height
            j[i + 7] = 30000 >> 8, j[i + 8] = 30000 & 255; // width
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    // A PNG whose IHDR says 20000 x 20000 (the CRC made to match).
    PngOptions o;
    Bytes p = writePng(o);
    for (std::size_t at : {16u, 20u}) {
        p[at] = 0, p[at + 1] = 0, p[at + 2] = 20000 >> 8, p[at + 3] = 20000 & 255;
    }
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(p.data() + 12), 17));
    for (int k = 0; k < 4; ++k)
        p[29 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));

    for (auto [name, bytes] : {std::pair{"huge.jpg", j}, std::pair{"huge.png", p}}) {
        const auto path = (dir / name).string();
        writeFile(path, bytes);
        try {
            tw::toolkit::loadPicture(path);
            ADD_FAILURE() << name << " loaded";
        } catch (const tw::Error& e) {
            EXPECT_NE(std::string(e.what()).find("larger than the " +
                                                 std::to_string(tw::kPictureLimitMb) + " MB"),
                      std::string::npos)
                << e.what();
        }
    }
}

// A picture over 8 MB of pixels lives in a buffer of huge pages; it must decode the same
// as in an ordinary one, outlive copies and be freed once.
TEST(toolkit, LargePictureWithAndWithoutHugePages) {
    TempDir dir;
    JpegOptions o;
    o.width = 1800;
    o.height = 1300;
    const auto path = (dir / "large.jpg").string();
    writeFile(path, writeJpeg(o));
    const auto huge = decodePicture(path, {.hugePages = true});
    const auto plain = decodePicture(path, {.hugePages = false});
    EXPECT_TRUE(samePixels(huge.image, plain.image));
    EXPECT_TRUE(samePixels(huge.image, readWithQt(path)));

    QImage copy = huge.image;
    copy.setPixel(0, 0, 0xFF123456u); // detaches: the decoded picture keeps its pixel
    EXPECT_NE(huge.image.pixel(0, 0), copy.pixel(0, 0));
}

// The window decodes on a worker thread: two at once give what one gives.
TEST(toolkit, ConcurrentLoadsAgree) {
    TempDir dir;
    JpegOptions j;
    j.progressive = true;
    const auto jpegPath = (dir / "a.jpg").string();
    const auto pngPath = (dir / "b.png").string();
    writeFile(jpegPath, writeJpeg(j));
    writeFile(pngPath, writePng({}));
    // Qt's reader first, on this thread: without a QCoreApplication, Qt's image format
    // plugins stay with the thread that loaded them, and freeing them at exit after that
    // thread has ended corrupts the heap. (In the program the application owns them.)
    const QImage jpegReference = readWithQt(jpegPath);
    const QImage pngReference = readWithQt(pngPath);
    QImage fromThreads[2];
    std::thread first([&] { fromThreads[0] = tw::toolkit::loadPicture(jpegPath); });
    std::thread second([&] { fromThreads[1] = tw::toolkit::loadPicture(pngPath); });
    first.join();
    second.join();
    EXPECT_TRUE(samePixels(fromThreads[0], jpegReference));
    EXPECT_TRUE(samePixels(fromThreads[1], pngReference));
}

} // namespace
