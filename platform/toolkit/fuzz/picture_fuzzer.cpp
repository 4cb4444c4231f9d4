// Feeds arbitrary bytes to the picture decoder as loadPicture() gets them from a file:
// JPEG and PNG through the loader's own decoders, every other format through Qt's
// readers. Whatever the bytes, the decoder gives a Format_RGB32 picture within the size
// limit or throws tw::Error naming the picture; anything else aborts, and crashes,
// sanitizer reports, leaks and memory beyond -rss_limit_mb are findings too.
#include "Error.h"
#include "PictureDecoding.h"
#include "PictureLoader.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string kName = "fuzzed picture";

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "picture fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Qt's readers warn about every damaged file; the findings are what matters here.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::toolkit;
    try {
        const QImage image = decoding::decodePictureBytes({data, size}, kName).image;
        if (image.isNull()) fail("a null picture", "");
        if (image.format() != QImage::Format_RGB32)
            fail("not Format_RGB32", std::to_string(image.format()));
        const std::int64_t megabytes = (std::int64_t{image.width()} * image.height() * 4) >> 20;
        if (megabytes > tw::kPictureLimitMb)
            fail("a picture over the limit", std::to_string(megabytes) + " MB");
    } catch (const tw::Error& e) {
        const std::string message = e.what();
        const std::string prefix = "Could not read the picture " + kName + ": ";
        if (message.rfind(prefix, 0) != 0 || message.size() == prefix.size())
            fail("an error without a description", message);
    }
    return 0;
}
