/*
 * Turns the argument list into CliOptions, throwing UsageError with a message for each wrong word,
 * and writes the help text and the roff manual page from one set of tables. parseCommandLine reads
 * the arguments in order and hands option values to small parsers for sizes, markers, palettes,
 * methods and devices. It then checks what only the whole line shows: a picture, an output,
 * markers only on multiplayer maps and within the map, and outputs that are distinct files.
 * usageText and manPage share the synopsis, summary, option rows and exit status.
 */
#include "CliOptions.h"

#include "MapSettings.h"
#include "SameFile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <string_view>

namespace tw::cli {
namespace {

// A whole decimal number, nothing before or after it. A number too large for an int reads
// as INT_MAX (or INT_MIN), so that it fails a range check rather than reading as no number.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The empty check is needed on its own: from_chars fails on empty text with its end pointer
    // already at the end. On overflow from_chars still moves past all the digits, so "99999999999"
    // passes the end check and reads as INT_MAX below. A leading '-' is accepted, a leading '+' is
    // not.
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return text.front() == '-' ? std::numeric_limits<int>::min()
                                   : std::numeric_limits<int>::max();
    if (error != std::errc()) return std::nullopt;
    return value;
}

void parseSize(const std::string& text, CliOptions& o) {
    // The text splits at its first x or X: "64x48" gives 64 and 48, while "64x48x2" fails because
    // "48x2" is no whole number. Text with no x gets the format message.
    const auto x = text.find_first_of("xX");
    const auto w =
        x == std::string::npos ? std::nullopt : wholeNumber(std::string_view(text).substr(0, x));
    const auto h =
        x == std::string::npos ? std::nullopt : wholeNumber(std::string_view(text).substr(x + 1));
    if (!w || !h)
        throw UsageError("--size wants WIDTHxHEIGHT in grids, e.g. 64x48, not \"" + text + "\".");
    // Overflowing numbers arrive here as INT_MAX or INT_MIN and so get the range message, as do 0
    // and negatives.
    if (*w < 1 || *w > kMaxExportGrids || *h < 1 || *h > kMaxExportGrids)
        throw UsageError("--size " + text + " is out of range: width and height must be 1 to " +
                         std::to_string(kMaxExportGrids) + " grids.");
    o.width = *w;
    o.height = *h;
}

MarkerOption parseMarker(const std::string& option, const std::string& text) {
    const auto wrong = [&] {
        return UsageError(option + " wants N=X,Y (player 1 to 8, a grid position), not \"" + text +
                          "\".");
    };
    const auto eq = text.find('=');
    // The comma is looked for only after the '=', so "1=20,30" splits into 1, 20 and 30, and a
    // comma before the '=' is not used.
    const auto comma = text.find(',', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || comma == std::string::npos) throw wrong();
    const std::string_view all(text);
    MarkerOption m;
    const auto n = wholeNumber(all.substr(0, eq));
    if (!n) throw wrong();
    m.number = *n;
    const auto x = wholeNumber(all.substr(eq + 1, comma - eq - 1));
    if (!x) throw wrong();
    m.x = *x;
    const auto y = wholeNumber(all.substr(comma + 1));
    if (!y) throw wrong();
    m.y = *y;
    // The player number is checked only once all three numbers have been read, so malformed text
    // gets the format message first; X and Y are checked against the map later by checkMarkers.
    if (m.number < 1 || m.number > 8)
        throw UsageError(option + " " + text + ": the player number must be 1 to 8.");
    return m;
}

PaletteChoice parsePalette(const std::string& text) {
    // Names match exactly and case-sensitively; grey takes either spelling.
    if (text == "adaptive") return PaletteChoice::Adaptive;
    if (text == "highland") return PaletteChoice::Highland;
    if (text == "urban") return PaletteChoice::Urban;
    if (text == "desert") return PaletteChoice::Desert;
    if (text == "grey" || text == "gray") return PaletteChoice::Grey;
    throw UsageError("--palette wants adaptive, highland, urban, desert or grey, not \"" + text +
                     "\".");
}

Generation parseMethod(const std::string& text) {
    if (text == "ordered") return Generation::Ordered;
    if (text == "diffusion") return Generation::Diffusion;
    throw UsageError("--dither-method wants ordered or diffusion, not \"" + text + "\".");
}

DitherDevice parseDevice(const std::string& text) {
    if (text == "auto") return DitherDevice::Auto;
    if (text == "cpu") return DitherDevice::Cpu;
    if (text == "gpu") return DitherDevice::Gpu;
    throw UsageError("--dither-device wants auto, gpu or cpu, not \"" + text + "\".");
}

// The help and the manual page are written once, here: the synopsis, the summary, one row
// per option and the exit status. --help prints them as text, manPage() as roff.
constexpr const char* kSynopsis =
    "tilewright-cli PICTURE [-o OUT.km] [--preview OUT.png] [options]";
constexpr const char* kSummary = "Turns a picture into a KKND 2 map file (KM).";

struct OptionHelp {
    const char* names;       // as the user types them, arguments in capitals
    const char* description; // the help's lines, '\n' between them
};

// Adding an option to the help and the manual page is adding its row here.
constexpr OptionHelp kOptionHelp[] = {
    {"-o, --output OUT.km", "the map file to write"},
    {"--preview OUT.png", "the map as it will look: an 8-bit indexed PNG of\n"
                          "(width x 32) x (height x 32) pixels in the KM's\n"
                          "palette, from the same conversion as the KM"},
    {"--size WxH", "map size in grids, 1 to 251 each (default: the\n"
                   "picture's pixels div 32, plus 1, at most 251)"},
    {"--palette NAME", "adaptive (default), highland, urban, desert or grey"},
    {"--dither | --no-dither", "ordered dithering (default) or the nearest colour;\n"
                               "the grey palette takes the grey level"},
    {"--dither-method METHOD", "ordered (the same as --dither) or diffusion: error\n"
                               "diffusion, smooth gradients without stripes (with\n"
                               "the grey palette, the grey level diffused)"},
    {"--dither-device DEVICE", "auto (default), gpu or cpu"},
    {"--multiplayer", "a multiplayer map (default: a custom mission)"},
    {"--start N=X,Y", "centre of player N's start marker (1 to 8), in grids"},
    {"--bunker N=X,Y", "centre of player N's bunker marker (1 to 8), in grids"},
    {"--attribute N", "terrain attribute of every cell, 0 to 35 (default 0)"},
    {"--quiet", "no progress, no summary and no warning"},
    {"--help", "this text"},
    {"--version", "the program's version"},
};

// Its lines stay separate in --help but become one paragraph in the manual page, because roff()
// turns each newline into a space.
constexpr const char* kExitStatus =
    "0 done, 1 the export failed (the output files are left as they were),\n"
    "2 a wrong command line, 128 + N when signal N stopped the export (130 for\n"
    "Ctrl+C, 143 for SIGTERM, 129 for SIGHUP; the output files are left as they were).";

// Only the manual page has room for these.
constexpr const char* kManDescription[] = {
    "tilewright-cli runs the export of the Tilewright window without a window, for batch "
    "conversion, scripts and machines without a display: the same picture and settings give "
    "the same bytes as the window.",
    "One grid of the map is a 32 x 32 pixel square of the picture. The defaults are the "
    "window's: the picture's initial size, the adaptive palette, dithering, a custom "
    "mission, attribute 0 and the markers' default places.",
    "The program loads libDither.so (ordered dithering on the GPU through OpenGL 2.0, on the "
    "CPU otherwise) and libOctree.so (the adaptive palette) from its own folder.",
};
// Each is printed unfilled in the manual page, exactly as typed.
constexpr const char* kManExamples[] = {
    "tilewright-cli photo.png -o map.km",
    "tilewright-cli photo.jpg -o big.km --size 200x150 --palette desert --no-dither",
    "tilewright-cli photo.jpg -o skirmish.km --multiplayer --start 1=20,20 --bunker 1=30,30",
    "tilewright-cli photo.jpg --preview look.png --palette urban",
};

// Text in roff: backslashes and minus signs escaped, no line taken for a request.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // A backslash becomes \e and a minus \- so roff prints a backslash and a minus sign rather
        // than reading an escape or a hyphen; a newline becomes a space so a multi-line
        // description fills one paragraph.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    // A line starting with a dot or an apostrophe would be read as a request; the zero-width \& in
    // front keeps it as text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A command line in roff: options bold, their arguments italic, "|" and "," plain.
std::string roffCommand(std::string_view text, bool programFirst) {
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        // Words are split at single spaces; find gives npos for the last word, which the min turns
        // into the text's end, and pos then passes the end to stop the loop.
        const std::size_t space = std::min(text.find(' ', pos), text.size());
        std::string_view word = text.substr(pos, space - pos);
        pos = space + 1;
        if (!out.empty()) out += ' ';
        std::string tail;
        // A trailing comma stays outside the font change: "-o," becomes \fB\-o\fR followed by a
        // plain comma.
        if (word.ends_with(',')) {
            word.remove_suffix(1);
            tail = ",";
        }
        // Brackets of an optional part stay plain, around one word or a pair of them.
        std::string open, close;
        // The size > 1 tests leave a lone bracket as a word of its own. "[-o" gives a plain [ and
        // a bold -o; "OUT.km]" gives an italic OUT.km and a plain ].
        if (word.size() > 1 && word.front() == '[') {
            open = "[";
            word.remove_prefix(1);
        }
        if (word.size() > 1 && word.back() == ']') {
            close = "]";
            word.remove_suffix(1);
        }
        std::string formatted;
        if (word == "|")
            formatted = "|";
        else if ((first && programFirst) || word.starts_with('-'))
            formatted = "\\fB" + roff(word) + "\\fR";
        else
            formatted = "\\fI" + roff(word) + "\\fR";
        out += open + formatted + close;
        out += tail;
        first = false;
    }
    return out;
}

} // namespace

std::string usageText() {
    std::string text = std::string("Usage: ") + kSynopsis + "\n" + kSummary + "\n\n";
    // Names shorter than 26 characters are padded to 26 and longer ones get one space, so
    // descriptions start at column 28 after the two-space indent unless a name runs past it; "-o,
    // --output OUT.km" (19 characters) gets 7 spaces.
    constexpr std::size_t kColumn = 26; // where the descriptions start, after two spaces
    for (const OptionHelp& option : kOptionHelp) {
        std::string names = option.names;
        names.resize(std::max(kColumn, names.size() + 1), ' ');
        std::string_view description = option.description;
        // Each newline-separated line of a description gets its own output line, indented to the
        // description column after the first; the loop stops at the line with no newline after it.
        for (bool firstLine = true;; firstLine = false) {
            const std::size_t end = std::min(description.find('\n'), description.size());
            text += "  " + (firstLine ? names : std::string(kColumn, ' '));
            text += description.substr(0, end);
            text += '\n';
            if (end == description.size()) break;
            description.remove_prefix(end + 1);
        }
    }
    return text + "\nExit status: " + kExitStatus + "\n";
}

std::string manPage(const std::string& version) {
    // .TH takes the title, section 1, an empty date, the source with the version, and the manual's
    // name; the NAME line's \- is the dash man pages put between name and summary.
    std::string page = ".TH TILEWRIGHT\\-CLI 1 \"\" \"Tilewright " + version +
                       "\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "tilewright\\-cli \\- turn a picture into a KKND 2 map file (KM)\n"
                       ".SH SYNOPSIS\n" +
                       roffCommand(kSynopsis, true) + "\n.SH DESCRIPTION\n" + roff(kSummary) + "\n";
    for (const char* paragraph : kManDescription)
        page += ".PP\n" + roff(paragraph) + "\n";
    page += ".SH OPTIONS\n";
    for (const OptionHelp& option : kOptionHelp)
        page += ".TP\n" + roffCommand(option.names, false) + "\n" + roff(option.description) + "\n";
    page += ".SH EXIT STATUS\n" + roff(kExitStatus) + "\n.SH EXAMPLES\n";
    // .nf and .fi switch filling off and back on around each example so its spacing stays as
    // typed.
    for (const char* example : kManExamples)
        page += ".PP\n.nf\n" + roff(example) + "\n.fi\n";
    page += ".SH SEE ALSO\n.BR Tilewright (1)\n";
    return page;
}

CliOptions parseCommandLine(const std::vector<std::string>& args) {
    CliOptions o;
    std::optional<std::string> generationFrom; // the option that chose the generation
    std::set<std::string> given;               // the options that may come once
    std::set<int> startsGiven, bunkersGiven;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A long option may carry its value after "=": --size=64x48.
        std::string a = args[i];
        std::optional<std::string> inlineValue;
        // Only options starting with "--" are split at their first '=': "--size=64x48" gives
        // --size and 64x48, while "-o=map.km" stays whole and is rejected as an unknown option.
        if (a.starts_with("--") && a.find('=') != std::string::npos) {
            inlineValue = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
        }
        const auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value.");
            const std::string& next = args[i + 1];
            // A following word starting with '-' and longer than one character is taken as a
            // missing value rather than used as the value; a lone "-" is still accepted as a
            // value.
            if (next.size() > 1 && next[0] == '-')
                throw UsageError(a + " needs a value, not the option " + next +
                                 " (a file whose name begins with - can be given as ./" + next +
                                 ").");
            // The pre-increment consumes the value, so the loop's own ++i moves past it.
            return args[++i];
        };
        const auto once = [&](const std::string& name) {
            if (!given.insert(name).second) throw UsageError(name + " is given more than once.");
        };
        const auto flag = [&] {
            // Rejects a value after "=" on options that take none, such as "--quiet=1".
            if (inlineValue) throw UsageError(a + " takes no value.");
        };
        if (a == "-o" || a == "--output") {
            // Names are recorded under their long form, so -o and --output together count as given
            // twice.
            once("--output");
            o.output = value();
        } else if (a == "--preview") {
            once("--preview");
            o.preview = value();
        } else if (a == "--size") {
            once("--size");
            parseSize(value(), o);
        } else if (a == "--palette") {
            once("--palette");
            o.palette = parsePalette(value());
        } else if (a == "--dither" || a == "--no-dither" || a == "--dither-method") {
            Generation chosen = Generation::Ordered;
            if (a == "--dither-method") {
                once("--dither-method");
                chosen = parseMethod(value());
            } else {
                flag();
                chosen = a == "--dither" ? Generation::Ordered : Generation::Nearest;
            }
            // --dither, --no-dither and --dither-method may repeat or combine while they agree:
            // "--dither --dither-method ordered" passes, while "--dither --no-dither" fails,
            // naming both options. --dither-method itself may come only once.
            if (generationFrom && o.generation != chosen)
                throw UsageError(*generationFrom + " and " + a + " exclude each other.");
            generationFrom = a;
            o.generation = chosen;
        } else if (a == "--dither-device") {
            once("--dither-device");
            o.ditherDevice = parseDevice(value());
        } else if (a == "--multiplayer") {
            flag();
            o.multiplayer = true;
        } else if (a == "--start" || a == "--bunker") {
            const MarkerOption m = parseMarker(a, value());
            // Each kind keeps its own set of player numbers, so --start 1=... and --bunker 1=...
            // may both be given, but a second --start 1=... is refused.
            if (!(a == "--start" ? startsGiven : bunkersGiven).insert(m.number).second)
                throw UsageError(a + " " + std::to_string(m.number) +
                                 "=... is given more than once.");
            (a == "--start" ? o.starts : o.bunkers).push_back(m);
        } else if (a == "--attribute") {
            once("--attribute");
            const std::string text = value();
            const auto n = wholeNumber(text);
            if (!n || *n < 0 || *n > kLastAttribute)
                throw UsageError("--attribute wants a number from 0 to " +
                                 std::to_string(kLastAttribute) + ", not \"" + text + "\".");
            o.attribute = *n;
        } else if (a == "--quiet" || a == "-q") {
            flag();
            o.quiet = true;
        } else if (a == "--help" || a == "-h") {
            flag();
            o.help = true;
        } else if (a == "--version") {
            flag();
            o.version = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError("Unknown option " + a + ".");
        } else if (o.picture.empty()) {
            o.picture = a;
        } else {
            throw UsageError("Only one picture can be given; \"" + a + "\" is one too many.");
        }
    }
    // --help and --version return before any check, so they work without a picture or an output.
    if (o.help || o.version) return o;
    if (o.picture.empty()) throw UsageError("No picture was given.");
    if (o.output.empty() && o.preview.empty())
        throw UsageError("No output file was given (-o OUT.km or --preview OUT.png).");
    // Markers given without --multiplayer are refused rather than ignored.
    if (!o.multiplayer && (!o.starts.empty() || !o.bunkers.empty()))
        throw UsageError(
            "--start and --bunker place the markers of a multiplayer map: add --multiplayer.");
    // Nothing is decoded before the command line is known to be right: marker places are
    // checked against the size given, or against the largest map a file holds.
    checkMarkers(o, o.width.value_or(kMaxExportGrids), o.height.value_or(kMaxExportGrids));
    // An output must be neither the other output nor the picture being converted.
    if (!o.output.empty() && !o.preview.empty() && sameFile(o.output, o.preview))
        throw UsageError("-o and --preview name the same file, " + o.output +
                         ": give two different files.");
    for (const std::string* out : {&o.output, &o.preview})
        if (!out->empty() && sameFile(*out, o.picture))
            throw UsageError(*out + " is the picture being converted; it would be overwritten.");
    return o;
}

void checkMarkers(const CliOptions& options, int width, int height) {
    const auto check = [&](const char* option, const MarkerOption& m) {
        // Bounds are inclusive at both ends: on a 64-grid-wide map X may be 0 to 64, so a marker
        // centre may sit on the far edge, while 65 is refused.
        if (m.x < 0 || m.x > width || m.y < 0 || m.y > height)
            throw UsageError(std::string(option) + " " + std::to_string(m.number) + "=" +
                             std::to_string(m.x) + "," + std::to_string(m.y) +
                             " lies outside the map of " + std::to_string(width) + " x " +
                             std::to_string(height) + " grids (0 to " + std::to_string(width) +
                             " across, 0 to " + std::to_string(height) + " down).");
    };
    for (const auto& m : options.starts)
        check("--start", m);
    for (const auto& m : options.bunkers)
        check("--bunker", m);
}

} // namespace tw::cli
