// Failures and abandonment: the target is either the old file or the complete new one,
// no temporary file stays behind, and every dither context is freed exactly once.
#include "AtomicFile.h"
#include "KmChecks.h"
#include "KmExport.h"
#include "RowConverters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace twtest;
using tw::TileConversion;

// A recognisable old file; comparing against it shows that a failure left the target untouched.
const Bytes kOldFile(4096, 0x42);

// Expects `job` to fail with a description containing `needle`, leaving the folder of
// the target exactly as it was.
void expectCleanFailure(const TargetedJob& job, const TempDir& dir, const std::string& needle) {
    // Compares the folder listing before and after, so a leftover temporary file or a removed old
    // file both count as failures.
    const auto before = dir.entries();
    RecordingProgress progress;
    try {
        exportKm(job, progress);
        ADD_FAILURE() << "export to " << job.target << " succeeded";
    } catch (const tw::ExportAbandoned&) {
        ADD_FAILURE() << "failure reported as abandonment";
    } catch (const tw::Error& e) {
        EXPECT_NE(std::string(e.what()).find(needle), std::string::npos)
            << "description: " << e.what();
    }
    EXPECT_EQ(dir.entries(), before) << "files left behind or removed";
}

TEST(FailureTest, TooLargeMapKeepsTheOldFile) {
    const Picture picture = photoLike(64, 64, 1);
    // Each pair has 252 grids on one axis, past the 251 that fit, while the other axis stays at a
    // size that works elsewhere.
    for (const auto& [w, h] : {std::pair{252, 24}, std::pair{31, 252}}) {
        TempDir dir;
        writeFile(dir / "map.km", kOldFile);
        expectCleanFailure(makeJob(picture, w, h, TileConversion::Nearest, dir / "map.km"), dir,
                           "Overflow");
        EXPECT_EQ(readFile(dir / "map.km"), kOldFile);

        // With no file at the target either, a failure must create nothing.
        TempDir empty;
        expectCleanFailure(makeJob(picture, w, h, TileConversion::Nearest, empty / "map.km"), empty,
                           "Overflow");
        EXPECT_TRUE(empty.entries().empty());
    }
}

TEST(FailureTest, UnwritableTargets) {
    const Picture picture = photoLike(64, 64, 2);
    TempDir dir;
    writeFile(dir / "plain-file", kOldFile);
    fs::create_directory(dir / "a-folder");
    writeFile(dir / "a-folder" / "inside", kOldFile);
    struct Case {
        fs::path target;
        const char* needle;
    };
    // The last target ends in a separator, so the path has no file name.
    const Case cases[] = {
        {dir / "missing-folder" / "map.km", "No such file or directory"},
        {dir / "plain-file" / "map.km", "Not a directory"},
        {dir / "a-folder", "Could not replace"}, // the target is a folder: the rename fails
        {dir / "", "no file name"},
    };
    for (const auto& c : cases) {
        expectCleanFailure(makeJob(picture, 4, 3, TileConversion::Grey, c.target), dir, c.needle);
    }
    // A failed export must leave files beside or below its target as they were.
    EXPECT_EQ(readFile(dir / "plain-file"), kOldFile);
    EXPECT_EQ(readFile(dir / "a-folder" / "inside"), kOldFile);

    if (::geteuid() != 0) { // root writes into read-only folders, so only others can try
        fs::create_directory(dir / "read-only");
        writeFile(dir / "read-only" / "map.km", kOldFile);
        // Without write permission on the folder, no temporary file can be made beside the target.
        fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        expectCleanFailure(
            makeJob(picture, 4, 3, TileConversion::Grey, dir / "read-only" / "map.km"), dir,
            "Permission denied");
        // Write permission is given back so the folder can be removed at the end of the test.
        fs::permissions(dir / "read-only", fs::perms::owner_all);
        EXPECT_EQ(readFile(dir / "read-only" / "map.km"), kOldFile);
    }
}

// A 512 KiB memory file system mounted for the length of a test.
class SmallDisk {
  public:
    // The mount point is created first. Mounting needs privileges, so mounted_ records whether it
    // worked and the caller decides to skip.
    explicit SmallDisk(const fs::path& where) : where_(where) {
        fs::create_directory(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=512k") == 0;
    }
    // Unmounts only what this object mounted.
    ~SmallDisk() {
        if (mounted_) ::umount(where_.c_str());
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path where_;
    bool mounted_ = false;
};

TEST(FailureTest, FullDiskKeepsTheOldFile) {
    TempDir dir;
    // Declared after dir, so it is destroyed first: the file system is unmounted before the
    // temporary folder is removed.
    SmallDisk disk(dir / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs root): "
                     << std::strerror(errno);
    writeFile(dir / "disk" / "map.km", kOldFile);
    // 769168 bytes is more than the 524288 bytes that 512 KiB holds, so the write must fail part
    // way.
    const Picture picture = photoLike(100, 100, 3);
    // 31 x 24 grids make a file of 769168 bytes: more than the disk holds.
    const TargetedJob job =
        makeJob(picture, 31, 24, TileConversion::Nearest, dir / "disk" / "map.km");
    RecordingProgress progress;
    try {
        exportKm(job, progress);
        ADD_FAILURE() << "export onto a full disk succeeded";
    } catch (const tw::Error& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(dir / "disk" / "map.km"), kOldFile);
    // Lists the small disk itself: the partly written temporary file must be gone as well.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "disk"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"map.km"});
}

TEST(FailureTest, AbandonedExportLeavesNothing) {
    TempDir dir;
    writeFile(dir / "map.km", kOldFile);
    const Picture picture = photoLike(200, 150, 5);
    const TargetedJob job = makeJob(picture, 31, 24, TileConversion::Nearest, dir / "map.km");
    RecordingProgress progress;
    // The progress object asks to stop after the third grid row, so the titles end at 3 * 31 = 93.
    progress.stopAfterRows = 3;
    EXPECT_THROW(exportKm(job, progress), tw::ExportAbandoned);
    EXPECT_EQ(progress.titles, (std::vector<std::string>{"31:745", "62:745", "93:745"}));
    EXPECT_EQ(readFile(dir / "map.km"), kOldFile);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"map.km"});
}

TEST(FailureTest, KeepAliveCanAbandonWithinARow) {
    struct Refusing : tw::ExportProgress {
        // Never asks to stop at a row, so only keepAlive can abandon the export.
        bool rowDone(std::size_t, std::size_t) override { return true; }
        bool keepAlive() override {
            ++calls;
            return false;
        }
        int calls = 0;
    } progress;
    tw::Heartbeat heartbeat(progress);
    // The first beat comes sooner than Heartbeat::interval, so keepAlive is not asked.
    heartbeat.beat(); // too soon: no call
    EXPECT_EQ(progress.calls, 0);
    // Once the interval has passed, the next beat asks keepAlive; its false answer becomes
    // ExportAbandoned.
    std::this_thread::sleep_for(tw::Heartbeat::interval + std::chrono::milliseconds(5));
    EXPECT_THROW(heartbeat.beat(), tw::ExportAbandoned);
    EXPECT_EQ(progress.calls, 1);
}

// One of the stand-in Dither libraries, held open so its counters can be read.
class FakeDither {
  public:
    // A handle held open for the object's life keeps the library loaded, so its counters are not
    // reset between the export's own uses of it.
    explicit FakeDither(const std::string& variant)
        : folder_(std::string(TW_FAKE_DITHER_DIR) + "/" + variant),
          handle_(dlopen((folder_ + "/libDither.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
        // A failed load is reported but does not throw; the counters then read -1.
        if (handle_ == nullptr) ADD_FAILURE() << dlerror();
    }
    ~FakeDither() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // Copying is deleted because each copy would close the same handle again.
    FakeDither(const FakeDither&) = delete;
    FakeDither& operator=(const FakeDither&) = delete;
    const std::string& folder() const { return folder_; }
    // Looks up an exported counter function by name. A missing one reads as -1, which matches no
    // expected count.
    int counter(const char* name) const {
        auto* f = reinterpret_cast<int (*)()>(dlsym(handle_, name));
        return f != nullptr ? f() : -1;
    }
    int live() const { return counter("FakeDitherLiveContexts"); }
    int destroyed() const { return counter("FakeDitherDestroyCalls"); }

  private:
    std::string folder_;
    void* handle_;
};

TEST(FailureTest, DitherLibraryFailures) {
    const Picture picture = photoLike(100, 100, 6);
    struct Case {
        const char* variant;
        const char* needle;
        // How many contexts the variant lets the export make, and so how many destroy calls the
        // failure must cause.
        int contextsMade;
    };
    const Case cases[] = {
        {"no_context", "could not make a dither context", 0},
        {"failing_status", "status 3", 1},
        {"no_dither_function", "The function Dither was not found", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        FakeDither fake(c.variant);
        // The counter can be nonzero before the export, so only the change is compared.
        const int destroyedBefore = fake.destroyed();
        TempDir dir;
        writeFile(dir / "map.km", kOldFile);
        TargetedJob job =
            makeJob(picture, 6, 4, TileConversion::Dithered, dir / "map.km", fake.folder());
        expectCleanFailure(job, dir, c.needle);
        EXPECT_EQ(readFile(dir / "map.km"), kOldFile);
        // A context made before the failure must still be freed; any left alive would show here.
        EXPECT_EQ(fake.live(), 0) << "a context was not freed";
        EXPECT_EQ(fake.destroyed() - destroyedBefore, c.contextsMade) << "freed more than once";
    }

    TempDir dir;
    // A library folder that does not exist: loading fails before any file is written.
    TargetedJob job = makeJob(picture, 6, 4, TileConversion::Dithered, dir / "map.km",
                              (dir / "nowhere").string());
    expectCleanFailure(job, dir, "Could not load the library");
}

TEST(FailureTest, DitherContextFreedOnceOnSuccessAndOnAbandon) {
    FakeDither fake("good");
    Picture picture(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.at(x, y) = static_cast<std::uint32_t>((x * 4) << 8); // green = 4x
    TempDir dir;
    TargetedJob job =
        makeJob(picture, 8, 6, TileConversion::Dithered, dir / "map.km", fake.folder());

    // Counts from here so this export's destroy calls are measured on their own.
    int destroyed = fake.destroyed();
    RecordingProgress progress;
    exportKm(job, progress);
    EXPECT_EQ(fake.live(), 0);
    EXPECT_EQ(fake.destroyed() - destroyed, 1);
    // The stand-in answers each pixel's green byte: tiles carry the stretched picture.
    const Bytes file = readFile(dir / "map.km");
    const std::size_t tile1 = checkKmLayout(file, job.kmInfo());
    ASSERT_NE(tile1, 0u);
    for (int c = 0; c < 8; ++c) {
        const Bytes tile = tileOf(file, tile1, static_cast<std::size_t>(c + 1));
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(tile[static_cast<std::size_t>(x)], ((c * 32 + x) * 64 / 256) * 4);
    }

    destroyed = fake.destroyed();
    RecordingProgress stopping;
    stopping.stopAfterRows = 2;
    // Abandoning after two grid rows must still free the one context exactly once.
    EXPECT_THROW(exportKm(job, stopping), tw::ExportAbandoned);
    EXPECT_EQ(fake.live(), 0);
    EXPECT_EQ(fake.destroyed() - destroyed, 1);
}

TEST(AtomicFileTest, TargetChangesOnlyOnCommit) {
    TempDir dir;
    writeFile(dir / "f", kOldFile);
    const Bytes fresh(3'000'000, 0x5A); // more than the write buffer
    {
        tw::AtomicFile file((dir / "f").string());
        file.write(fresh.data(), fresh.size());
        // Data already handed to the file does not reach the target before commit.
        EXPECT_EQ(readFile(dir / "f"), kOldFile);
        EXPECT_EQ(dir.entries().size(), 2u); // the old file and the temporary one
    }
    // Destroying the file without a commit discards the temporary file and leaves the old target.
    EXPECT_EQ(readFile(dir / "f"), kOldFile);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"});

    {
        tw::AtomicFile file((dir / "f").string());
        file.write(fresh.data(), fresh.size());
        file.commit();
        // Once committed, the file takes no more writes.
        EXPECT_THROW(file.write(fresh.data(), 1), tw::Error);
    }
    EXPECT_EQ(readFile(dir / "f"), fresh);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"});
}

// Several files replace their targets all together or not at all: when a later rename
// fails, the targets replaced before it get their old files back (or go, where there was
// none), and nothing else is left in the folder.
TEST(AtomicFileTest, AllTargetsOrNoneWhenALaterRenameFails) {
    for (const bool firstExisted : {true, false}) {
        SCOPED_TRACE(firstExisted ? "the first target existed" : "the first target is new");
        TempDir dir;
        if (firstExisted) writeFile(dir / "a.km", kOldFile);
        writeFile(dir / "b.png", kOldFile);
        const auto before = dir.entries();
        tw::AtomicFile a((dir / "a.km").string()), b((dir / "b.png").string());
        const Bytes fresh(10000, 0x5A);
        a.write(fresh.data(), fresh.size());
        b.write(fresh.data(), fresh.size());
        // Both files are completed here but not yet published; publishAll does the renames.
        a.finish();
        b.finish();
        // Someone removes the second file's temporary file: its rename must fail.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(".b.png.")) fs::remove(e.path());
        tw::AtomicFile* const both[] = {&a, &b};
        try {
            tw::AtomicFile::publishAll(both);
            ADD_FAILURE() << "the failed rename was not reported";
        } catch (const tw::Error& e) {
            EXPECT_NE(std::string(e.what()).find("Could not replace \"" + (dir / "b.png").string()),
                      std::string::npos)
                << e.what();
        }
        // The listing matches the start: a.km's new file was taken back, and the moved-aside
        // copies are gone.
        EXPECT_EQ(dir.entries(), before);
        if (firstExisted) {
            EXPECT_EQ(readFile(dir / "a.km"), kOldFile);
        }
        EXPECT_EQ(readFile(dir / "b.png"), kOldFile);
    }
}

// What a writer killed in the middle left beside its target goes with the next export of
// that target; what a running writer has there stays.
TEST(AtomicFileTest, FilesOfWritersThatAreGoneAreRemoved) {
    TempDir dir;
    writeFile(dir / "map.km", kOldFile);
    // The test's parent process is alive for as long as the test runs, so its id names a running
    // writer.
    const std::string live = std::to_string(::getppid());
    // Process ids never go beyond 2^22 on Linux: 99999999 is no process.
    for (const char* name : {".map.km.99999999-0-1.tmp", ".map.km.99999999-3-7.old"})
        writeFile(dir / name, kOldFile);
    // This file has the target's name but belongs to a writer that is still running, so it must
    // stay.
    writeFile(dir / (".map.km." + live + "-0-1.tmp"), kOldFile);
    // This one belongs to a dead writer, but of another target, so it must stay as well.
    writeFile(dir / ".other.km.99999999-0-1.tmp", kOldFile);
    {
        tw::AtomicFile file((dir / "map.km").string());
        file.write(kOldFile.data(), 10);
        file.commit();
    }
    // Only the dead writer's files for map.km went; the map itself holds the new ten bytes.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{".map.km." + live + "-0-1.tmp",
                                                       ".other.km.99999999-0-1.tmp", "map.km"}));
}

TEST(FailureTest, OneFileCannotBeBothTheKmAndThePicture) {
    TempDir dir;
    writeFile(dir / "map.km", kOldFile);
    const Picture picture = photoLike(64, 64, 7);
    // No target of its own, since exportFiles is given both paths itself.
    const TargetedJob job = makeJob(picture, 2, 2, TileConversion::Grey, {});
    RecordingProgress progress;
    // The second path names the same file through "." in the middle, so comparing text alone would
    // not catch it.
    for (const fs::path& png : {dir / "map.km", dir / "." / "map.km"}) {
        try {
            // The KM and PNG targets name one file, so the export is refused before either one is
            // written.
            tw::exportFiles(job, {(dir / "map.km").string(), png.string()}, progress);
            ADD_FAILURE() << png << " was taken";
        } catch (const tw::Error& e) {
            EXPECT_NE(std::string(e.what()).find("must be two files"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(readFile(dir / "map.km"), kOldFile);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"map.km"});
    }
}

} // namespace
