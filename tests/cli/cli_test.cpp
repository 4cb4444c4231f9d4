// tilewright-cli run as a program on real files: defaults, options, exit statuses.
#include "AdaptivePalette.h"
#include "KmChecks.h"
#include "KmExport.h"
#include "MapJob.h"
#include "MapModel.h"
#include "Markers.h"
#include "PictureLoader.h"
#include "PixelView.h"
#include "StoredPng.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace twtest;

// status holds the program's exit status, or stays -1 when the shell did not exit normally (for
// example when killed by a signal). out and err hold all the text the program wrote.
struct CliRun {
    int status = -1;
    std::string out, err;
};

// Wraps s in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen), so any path reaches the program as one unchanged argument: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file's bytes as a string, used for the captured output streams.
std::string text(const fs::path& path) {
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// Runs the program with `args`, standard output and error caught in files of `dir`.
// `environment` is put before the command (NAME=value ...).
CliRun runCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& environment = "") {
    // environment goes first and unquoted, so it can hold shell text such as "ulimit -f 64;" as
    // well as NAME=value assignments.
    std::string command = environment + " " + quoted(std::string(TW_BIN_DIR) + "/tilewright-cli");
    for (const auto& a : args)
        command += " " + quoted(a);
    // Standard input comes from /dev/null so the program can never wait for input. Both output
    // streams go to files, because std::system returns only the wait status.
    command += " </dev/null >" + quoted((dir / "stdout").string()) + " 2>" +
               quoted((dir / "stderr").string());
    const int raw = std::system(command.c_str());
    CliRun run;
    // std::system returns a wait status, which is decoded with the same macros waitpid uses.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = text(dir / "stdout");
    run.err = text(dir / "stderr");
    // The capture files are removed so that tests comparing dir.entries() see only what the
    // program itself left behind.
    fs::remove(dir / "stdout");
    fs::remove(dir / "stderr");
    return run;
}

// A PNG of the photo-like test picture.
fs::path savePicture(const TempDir& dir, int w, int h, const char* name = "picture.png") {
    // The QImage wraps the picture's 4-byte pixels (stride w * 4) without copying them, so p must
    // outlive it; it is saved while p still exists.
    const Picture p = photoLike(w, h, 9);
    QImage image(reinterpret_cast<const uchar*>(p.pixels.data()), w, h, w * 4,
                 QImage::Format_RGB32);
    const fs::path path = dir / name;
    // EXPECT rather than ASSERT, because this helper returns a value; a failed save still fails
    // the calling test.
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path;
}

TEST(CliTest, DefaultsGiveTheWindowsExport) {
    TempDir dir;
    const fs::path picture = savePicture(dir, 300, 200);
    const CliRun run = runCli(dir, {picture.string(), "-o", (dir / "cli.km").string()});
    ASSERT_EQ(run.status, 0) << run.err;

    // What the window exports for this picture with every choice at its default: the
    // picture's initial size, the adaptive palette, dithering, a custom mission.
    const auto image = std::make_shared<const QImage>(tw::toolkit::loadPicture(picture.string()));
    // The window-side export below is built with the same library folder and the same adaptive
    // palette as the program uses by default, so the two files can be compared byte for byte.
    const tw::Libraries& libraries = tw::LoadedLibraries::inFolder(binFolder());
    tw::MapModel window(builtIns());
    window.setPicture(
        picture.string(), {tw::toolkit::pixelView(*image), image},
        tw::calculateBestPalette(tw::toolkit::pixelView(*image), *builtIns(), libraries.octree()));
    const tw::ExportJob job = tw::buildJob(window, libraries);
    RecordingProgress progress;
    tw::exportFiles(job, {(dir / "window.km").string(), {}}, progress);

    // This test expects 10 x 7 grids as the initial size for 300 x 200 pixels.
    EXPECT_EQ(job.tiles.width, 10);
    EXPECT_EQ(job.tiles.height, 7);
    const Bytes cli = readFile(dir / "cli.km");
    // A non-zero result from checkKmLayout is taken to mean that the file matches the layout.
    EXPECT_NE(checkKmLayout(cli, job.kmInfo()), 0u);
    EXPECT_TRUE(cli == readFile(dir / "window.km")) << "the two files differ";
    // Without --quiet, the default size of 10 x 7 brings the warning about maps smaller than 48 x
    // 48.
    EXPECT_NE(run.err.find("smaller than 48 x 48"), std::string::npos) << run.err;
}

TEST(CliTest, OptionsReachTheFile) {
    TempDir dir;
    const fs::path picture = savePicture(dir, 200, 150);
    const std::string out = (dir / "o.km").string();

    // Size, grey palette, attribute; dithering asked for but the grey palette wins, so
    // no library is needed. Long options take their value after "=" too.
    CliRun run = runCli(dir, {picture.string(), "--output=" + out, "--size=12x9", "--palette",
                              "grey", "--dither", "--attribute", "35", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    // --quiet leaves out the summary and the warning about the small size: nothing at all.
    EXPECT_EQ(run.err, "");
    // The same conversion without --quiet and without --dither: now the small-size warning must
    // show, naming the size that was asked for.
    run = runCli(dir, {picture.string(), "-o", out, "--size", "12x9", "--palette", "grey",
                       "--attribute", "35"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: the map of 12 x 9 grids"), std::string::npos) << run.err;
    tw::KmMapInfo map;
    map.width = 12;
    map.height = 9;
    // 35 is the highest attribute the program accepts; the usage case "--attribute 36" expects "0
    // to 35".
    map.attribute = 35;
    map.palette = tw::makeGreyPalette();
    EXPECT_NE(checkKmLayout(readFile(out), map), 0u);

    // A terrain palette, nearest colour, a multiplayer map with two markers placed.
    run = runCli(dir, {picture.string(), "-o", out, "--size", "20x10", "--palette", "desert",
                       "--no-dither", "--multiplayer", "--start", "2=7,9", "--bunker", "8=0,4"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The summary names the output file and its size in grids, and (below) the nearest-colour
    // method chosen by --no-dither.
    EXPECT_NE(run.err.find(out + ": 20 x 10 grids"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nearest colour"), std::string::npos) << run.err;
    // Standard error is a file here, so the program must not draw a progress line that returns
    // with a carriage return.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "progress drawn on a non-terminal";
    const Bytes file = readFile(out);
    map = {};
    map.mission = tw::MissionKind::Multiplayer;
    map.width = 20;
    map.height = 10;
    // The desert palette is expected to be palette resource 3.
    map.palette = paletteResource(3);
    tw::MarkerSet markers;
    // MarkerSet keeps positions offset from file coordinates: on this 20 x 10 map, start 2 held as
    // (1, 3) comes out as (7, 9), and bunker 8 held as (-6, -2) comes out as (0, 4). Array indexes
    // are the command line's numbers minus one. In filePositions the eight starts come first, so
    // bunker 8 is entry 8 + 7 = 15.
    markers.reset(20, 10);
    markers.start[1] = {1, 3};
    markers.bunker[7] = {-6, -2};
    map.positions = markers.filePositions();
    ASSERT_EQ(map.positions[1].x, 7);
    ASSERT_EQ(map.positions[1].y, 9);
    ASSERT_EQ(map.positions[15].x, 0);
    ASSERT_EQ(map.positions[15].y, 4);
    EXPECT_NE(checkKmLayout(file, map), 0u);
}

// Every byte of a small multiplayer map, against the file made from the layout alone
// (tools/golden): four tiles of one grey level each, every marker placed, attribute 5.
TEST(CliTest, SmallMultiplayerMapEqualsTheGoldenFile) {
    TempDir dir;
    QImage quadrants(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Each 32 x 32 quadrant gets a single grey: 10 * (1 + 2 * row + column) gives 10, 20,
            // 30 and 40 for top-left, top-right, bottom-left and bottom-right. Each quadrant
            // becomes one tile of the 2 x 2 map.
            const int grey = 10 * (1 + (y / 32) * 2 + x / 32);
            quadrants.setPixel(x, y, qRgb(grey, grey, grey));
        }
    const fs::path picture = dir / "quadrants.png";
    ASSERT_TRUE(quadrants.save(QString::fromStdString(picture.string())));
    std::vector<std::string> args = {
        picture.string(), "-o",   (dir / "map.km").string(), "--size",      "2x2",
        "--palette",      "grey", "--multiplayer",           "--attribute", "5",
        "--quiet"};
    // Positions range from 0 to 2 on this 2 x 2 map. The eight starts leave out (1, 1), the eight
    // bunkers leave out (0, 0), and no position repeats within a list.
    const std::pair<int, int> starts[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1},
                                          {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    const std::pair<int, int> bunkers[] = {{1, 1}, {0, 1}, {2, 2}, {1, 0},
                                           {0, 2}, {2, 0}, {1, 2}, {2, 1}};
    // Adds "--start N=x,y" and "--bunker N=x,y" for N from 1 to 8, so every marker of both kinds
    // is placed.
    for (int i = 0; i < 8; ++i) {
        args.insert(args.end(),
                    {"--start", std::to_string(i + 1) + "=" + std::to_string(starts[i].first) +
                                    "," + std::to_string(starts[i].second)});
        args.insert(args.end(),
                    {"--bunker", std::to_string(i + 1) + "=" + std::to_string(bunkers[i].first) +
                                     "," + std::to_string(bunkers[i].second)});
    }
    const CliRun run = runCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole file must equal the stored golden file, not just pass the layout check.
    EXPECT_TRUE(readFile(dir / "map.km") ==
                readFile(fs::path(sourceFolder()) / "tests/km/multiplayer-2x2.km"));
}

TEST(CliTest, UsageErrorsExitWithStatus2) {
    TempDir dir;
    const fs::path picture = savePicture(dir, 64, 64);
    const std::string p = picture.string(), out = (dir / "u.km").string();
    struct Case {
        std::vector<std::string> args;
        const char* needle;
    };
    // Each needle is a substring expected in standard error. The size cases cover zero, a width of
    // 252 and a width too large for an int, all reported as out of range. Repeated options are
    // refused, as is a value that looks like an option. Outputs that name the same file (also
    // through "sub/.." in the path) or that name the picture are refused too.
    const Case cases[] = {
        {{p, "-o", out, "--frobnicate"}, "Unknown option --frobnicate"},
        {{p, "-o", out, "--size", "0x10"}, "out of range"},
        {{p, "-o", out, "--size", "252x10"}, "out of range"},
        {{p, "-o", out, "--size", "ten"}, "WIDTHxHEIGHT"},
        {{p, "-o", out, "--attribute", "36"}, "0 to 35"},
        {{p, "-o", out, "--palette", "plaid"}, "--palette"},
        {{p, "-o", out, "--multiplayer", "--start", "1=70,1"}, "outside the map"},
        {{p, "-o", out, "--multiplayer", "--bunker", "9=1,1"}, "1 to 8"},
        {{p, "-o", out, "--start", "1=1,1"}, "add --multiplayer"},
        {{p}, "No output file"},
        {{p, "-o", out, "--dither", "--no-dither"}, "exclude each other"},
        {{p, "-o", out, "--no-dither", "--dither-method", "diffusion"},
         "--no-dither and --dither-method exclude each other"},
        {{p, "-o", out, "--dither-method", "fancy"}, "ordered or diffusion"},
        {{p, "-o", out, "--size", "99999999999x2"}, "out of range"},
        {{p, "-o", out, "-o", (dir / "v.km").string()}, "--output is given more than once"},
        {{p, "-o", out, "--size", "10x10", "--size=12x12"}, "--size is given more than once"},
        {{p, "-o", out, "--palette", "grey", "--palette", "urban"}, "more than once"},
        {{p, "-o", out, "--multiplayer", "--start", "1=2,2", "--start", "1=3,3"},
         "--start 1=... is given more than once"},
        {{p, "--preview", "-o", out}, "--preview needs a value, not the option -o"},
        {{p, "-o", out, "--quiet=yes"}, "--quiet takes no value"},
        // Outputs that would overwrite each other or the picture.
        {{p, "-o", out, "--preview", out}, "name the same file"},
        {{p, "-o", out, "--preview", (dir / "sub" / ".." / "u.km").string()}, "name the same file"},
        {{p, "-o", p}, "is the picture being converted"},
        {{p, "--preview", p}, "is the picture being converted"},
        // The command line is checked before the picture is read.
        {{(dir / "missing.png").string(), "-o", out, "--multiplayer", "--start", "1=300,1"},
         "outside the map"},
    };
    // The picture's bytes are kept so every case can check that the picture was not changed,
    // including the cases that name it as an output.
    const Bytes pictureBytes = readFile(picture);
    // For each case: exit status 2, the expected message, the usage text on standard error, and no
    // output file created.
    for (const auto& c : cases) {
        const CliRun run = runCli(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.needle;
        EXPECT_NE(run.err.find(c.needle), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: tilewright-cli"), std::string::npos);
        EXPECT_FALSE(fs::exists(out)) << c.needle;
        EXPECT_EQ(readFile(picture), pictureBytes) << c.needle;
    }
    // --help and --version write to standard output and exit with 0. rfind with position 0 checks
    // whether the output starts with the given text.
    const CliRun help = runCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tilewright-cli", 0), 0u);
    const CliRun version = runCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tilewright-cli ", 0), 0u);
}

TEST(CliTest, FailuresExitWithStatus1AndKeepTheOldFile) {
    TempDir dir;
    // 1000 bytes of 0x33, so any replacement or partial write of the old map is detected.
    const Bytes old(1000, 0x33);
    writeFile(dir / "old.km", old);
    writeFile(dir / "not-a-picture.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    const fs::path picture = savePicture(dir, 64, 64);
    // Pictures cut at 60 % of their bytes: the decoder cannot read them completely.
    for (const char* name : {"cut.jpg", "cut.png"}) {
        const fs::path whole = savePicture(dir, 300, 200, name);
        Bytes bytes = readFile(whole);
        // Keeps the first 60 % of the bytes: a 10 000-byte file becomes 6000 bytes.
        bytes.resize(bytes.size() * 6 / 10);
        writeFile(whole, bytes);
    }
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{(dir / "not-a-picture.png").string(), "-o", (dir / "old.km").string()}},
        {{(dir / "missing.png").string(), "-o", (dir / "old.km").string()}},
        {{(dir / "cut.jpg").string(), "-o", (dir / "old.km").string()}},
        {{(dir / "cut.png").string(), "-o", (dir / "old.km").string(), "--palette", "grey"}},
        {{picture.string(), "-o", (dir / "no-folder" / "x.km").string(), "--palette", "grey"}},
        {{picture.string(), "-o", dir.path().string(), "--palette", "grey"}},
        // A second output that cannot be replaced: the first is not replaced either.
        {{picture.string(), "-o", (dir / "old.km").string(), "--preview", dir.path().string()}},
    };
    // The listing is taken after all files are set up. Every failing case must leave exactly these
    // entries, with no temporary file and no new output.
    const auto before = dir.entries();
    for (const auto& c : cases) {
        const CliRun run = runCli(dir, c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        // Every runtime error starts with the program's name followed by a colon, unlike the usage
        // errors above.
        EXPECT_EQ(run.err.rfind("tilewright-cli: ", 0), 0u) << run.err;
        EXPECT_EQ(readFile(dir / "old.km"), old);
        EXPECT_EQ(dir.entries(), before);
    }
}

// Past a file-size limit (ulimit -f) the write fails with the system's words; without the
// signal it brings ignored, the program would end silently and leave its temporary file.
TEST(CliTest, AFileSizeLimitIsAnErrorThatKeepsTheOldFile) {
    TempDir dir;
    const Bytes old(1000, 0x33);
    writeFile(dir / "old.km", old);
    const fs::path picture = savePicture(dir, 300, 200);
    const auto before = dir.entries();
    // 64 blocks of 512 bytes: less than the 73 KiB file.
    const CliRun run =
        runCli(dir, {picture.string(), "-o", (dir / "old.km").string()}, "ulimit -f 64;");
    EXPECT_EQ(run.status, 1) << run.err;
    // The message carries the system's own description of the failed write.
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir / "old.km"), old);
    // The failed write must not leave its temporary file behind.
    EXPECT_EQ(dir.entries(), before);
}

TEST(CliTest, CpuAndGpuDitherAgreeOnPaletteColours) {
    TempDir dir;
    // Only colours of the highland palette: every pixel's nearest entry is itself, at
    // distance 0, so both dithering paths give that entry.
    const tw::Palette palette = paletteResource(1);
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            // Palette entries are 4 bytes in blue, green, red order, so j + 2 is red. The pattern
            // (x / 3 + y * 7) % 256 runs three pixels per entry and cycles through all 256
            // entries: x = 5, y = 1 gives entry 8 and j = 32.
            const std::size_t j = 4 * static_cast<std::size_t>((x / 3 + y * 7) % 256);
            image.setPixel(x, y, qRgb(palette[j + 2], palette[j + 1], palette[j]));
        }
    const std::string picture = (dir / "palette.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    const CliRun cpu = runCli(dir, {picture, "-o", (dir / "cpu.km").string(), "--palette",
                                    "highland", "--dither-device", "cpu"});
    ASSERT_EQ(cpu.status, 0) << cpu.err;
    const CliRun gpu = runCli(dir, {picture, "-o", (dir / "gpu.km").string(), "--palette",
                                    "highland", "--dither-device", "gpu"});
    // The test is skipped, not failed, only when the GPU run fails with the message about the
    // graphics card.
    if (gpu.status == 1 && gpu.err.find("graphics card") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 2.0 here: " << gpu.err;
    ASSERT_EQ(gpu.status, 0) << gpu.err;
    const Bytes a = readFile(dir / "cpu.km");
    tw::KmMapInfo map;
    // This test expects 4 x 3 grids as the default size for 96 x 64 pixels.
    map.width = 4;
    map.height = 3;
    map.palette = palette;
    tw::MarkerSet markers;
    markers.reset(4, 3);
    map.positions = markers.filePositions();
    EXPECT_NE(checkKmLayout(a, map), 0u);
    // Both files must match byte for byte, not only pass the layout check.
    EXPECT_TRUE(a == readFile(dir / "gpu.km"));
}

} // namespace

namespace {

// The hidden temporary file an export writes beside `target`, if one exists now.
std::optional<fs::path> temporaryFileOf(const TempDir& dir, const std::string& target) {
    // target is a bare file name such as "old.km", so names of the form ".old.km.<anything>.tmp"
    // match. The first match in directory order is returned.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("." + target + ".") && name.ends_with(".tmp")) return e.path();
    }
    return std::nullopt;
}

struct SignalCase {
    const char* name;
    int signal;
    // The expected exit status is 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM
    // (15), 129 for SIGHUP (1).
    int status;
    const char* caughtWriting; // the file whose temporary file the export is caught writing
};

class CliInterrupted : public ::testing::TestWithParam<SignalCase> {};

// Ctrl+C (and SIGTERM, SIGHUP) in the middle of an export, while the tiles are converted
// or later, while the PNG picture is written: the temporary files go, the old files stay,
// and the exit status is 128 + the signal's number.
TEST_P(CliInterrupted, RemovesTheTemporaryFilesAndKeepsTheOldOnes) {
    const SignalCase c = GetParam();
    TempDir dir;
    // A 2048 x 2048 picture keeps the export running long enough to be caught while it writes.
    const fs::path picture = savePicture(dir, 2048, 2048);
    const Bytes oldKm(1000, 0x44), oldPng(500, 0x45);
    writeFile(dir / "old.km", oldKm);
    writeFile(dir / "old.png", oldPng);
    const std::string program = std::string(TW_BIN_DIR) + "/tilewright-cli";
    const std::string pictureArg = picture.string(), km = (dir / "old.km").string(),
                      png = (dir / "old.png").string(), err = (dir / "stderr").string();
    // The program is run with fork and execl, not through the shell, so the signals reach the
    // program itself and its pid is known. If exec fails, _exit(127) ends the child without
    // running the test process's cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), pictureArg.c_str(), "-o", km.c_str(), "--preview",
                png.c_str(), "--dither-device", "cpu", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Catch the export while the temporary file exists, and hold it there.
    std::optional<fs::path> temporary;
    int status = 0;
    bool ended = false;
    // Polls every 200 microseconds until the temporary file shows up or the child has ended.
    // WNOHANG keeps waitpid from blocking.
    while (!temporary && !ended) {
        temporary = temporaryFileOf(dir, c.caughtWriting);
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!temporary && !ended) ::usleep(200);
    }
    ASSERT_FALSE(ended) << "the export ended before it could be interrupted";
    ::kill(child, SIGSTOP);
    ASSERT_TRUE(fs::exists(*temporary)) << "the export was not caught in the middle";
    ::kill(child, c.signal);
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program must catch the signal and call exit itself; the signal's default action would
    // end it by the signal instead.
    ASSERT_TRUE(WIFEXITED(status)) << "killed instead of ending by itself";
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_FALSE(fs::exists(*temporary));
    EXPECT_EQ(readFile(dir / "old.km"), oldKm);
    EXPECT_EQ(readFile(dir / "old.png"), oldPng);
    EXPECT_NE(text(dir / "stderr").find("no file was changed"), std::string::npos)
        << text(dir / "stderr");
    // Only the old outputs, the picture and the captured standard error may remain: the temporary
    // files of both outputs are gone.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"old.km", "old.png", "picture.png", "stderr"}));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliInterrupted,
    ::testing::Values(SignalCase{"SigintConverting", SIGINT, 130, "old.km"},
                      SignalCase{"SigtermConverting", SIGTERM, 143, "old.km"},
                      SignalCase{"SighupConverting", SIGHUP, 129, "old.km"},
                      SignalCase{"SigintWritingThePicture", SIGINT, 130, "old.png"},
                      SignalCase{"SigtermWritingThePicture", SIGTERM, 143, "old.png"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// --preview writes the map as it will look: an 8-bit indexed PNG whose colour table is the
// KM's palette and whose pixels are the KM's tiles, from the same conversion.
class CliPreviewTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CliPreviewTest, PictureAgreesWithTheKmOfTheSameRun) {
    TempDir dir;
    const fs::path picture = savePicture(dir, 300, 200);
    std::vector<std::string> args = {picture.string(), "-o", (dir / "m.km").string(), "--preview",
                                     (dir / "m.png").string()};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    const CliRun run = runCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes km = readFile(dir / "m.km");
    // These are the grid counts expected for a 300 x 200 picture, as in the first test.
    const int w = 10, h = 7; // 300 x 200 pixels
    ASSERT_EQ(km.size(), tw::kmFileSize(tw::MissionKind::Custom, w, h));
    // Byte offset of the KM palette: for 10 x 7 grids it is 15 + 5 * 14 * 11 + 142 + 44 = 971. The
    // palette is 1024 bytes (256 entries of 4 bytes), and the tile indexes start at tile1 = 971 +
    // 1024 + 8 + 1024 = 3027.
    const std::size_t palette = 15 + 5 * static_cast<std::size_t>((w + 4) * (h + 4)) + 142 + 44;
    const std::size_t tile1 = palette + 1024 + 8 + 1024;
    const StoredPng png = readStoredPng(dir / "m.png");
    ASSERT_TRUE(png.read);
    EXPECT_EQ(png.colourType, 3) << "indexed colour";
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.width, w * 32);
    ASSERT_EQ(png.height, h * 32);
    ASSERT_EQ(png.colourTable.size(), 768u);
    std::size_t wrongColours = 0, wrongIndexes = 0;
    // The PNG table stores red, green, blue in 3 bytes per entry, while the KM stores blue, green,
    // red in 4 bytes, so PNG byte c matches KM byte 2 - c.
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 3; ++c) // red, green, blue against blue, green, red
            wrongColours += png.colourTable[3 * i + c] != km[palette + 4 * i + 2 - c];
    for (int y = 0; y < h * 32; ++y)
        for (int x = 0; x < w * 32; ++x) {
            // Tiles are stored row by row, each as 1024 row-major indexes of 32 x 32 pixels. For
            // pixel x = 40, y = 70 on a map 10 grids wide: tile 2 * 10 + 1 = 21, byte 6 * 32 + 8 =
            // 200.
            const std::size_t tile = static_cast<std::size_t>((y / 32) * w + x / 32);
            wrongIndexes +=
                png.pixels[static_cast<std::size_t>(y * w * 32 + x)] !=
                km[tile1 + tile * 1024 + static_cast<std::size_t>(y % 32 * 32 + x % 32)];
        }
    EXPECT_EQ(wrongColours, 0u);
    EXPECT_EQ(wrongIndexes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, CliPreviewTest,
    ::testing::Values(std::vector<std::string>{"--palette", "urban"},
                      std::vector<std::string>{"--palette", "desert", "--no-dither"},
                      std::vector<std::string>{"--dither-method", "diffusion"},
                      std::vector<std::string>{"--palette", "grey", "--dither-method=diffusion"}),
    [](const auto& info) {
        // The test name keeps only the letters and digits of the arguments: "--palette", "urban"
        // becomes "paleteurban" without the dashes, that is "paletteurban".
        std::string name;
        for (const std::string& a : info.param)
            for (const char c : a)
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

TEST(CliPreview, PreviewAloneWritesNoKm) {
    TempDir dir;
    const fs::path picture = savePicture(dir, 100, 70);
    // With only --preview, the program writes no KM at all, so the folder gains only the PNG. For
    // 100 x 70 pixels the preview is expected to be 4 grids, or 128 pixels, wide.
    const CliRun run = runCli(dir, {picture.string(), "--preview", (dir / "look.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"look.png", "picture.png"}));
    EXPECT_EQ(readStoredPng(dir / "look.png").width, 4 * 32);
}

TEST(CliPreview, AnUnwritablePictureLeavesTheKmUntouched) {
    TempDir dir;
    const fs::path picture = savePicture(dir, 100, 70);
    const Bytes old(500, 0x21);
    writeFile(dir / "old.km", old);
    // The preview cannot be written into a missing folder. The run must fail naming that file and
    // leave the old KM unchanged, with no temporary file left beside it.
    const CliRun run = runCli(dir, {picture.string(), "-o", (dir / "old.km").string(), "--preview",
                                    (dir / "no-folder" / "look.png").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("look.png"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir / "old.km"), old);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"old.km", "picture.png"}));
}

} // namespace
