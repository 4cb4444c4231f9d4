#include "AtomicFile.h"

#include "Error.h"
#include "TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// Written data is handed to the disk every this many bytes, so that the sync at the end
// waits for little more than the last stretch rather than for the whole file.
constexpr off_t kWritebackBytes = off_t{8} << 20;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describe(int error) {
    return std::strerror(error);
}

// A hidden name beside the target that no other writer picks: ".NAME.PID-N-R.SUFFIX",
// the process id, a counter and a random part; O_EXCL makes a clash an error to retry
// rather than a shared file. "tmp" names a new file being written, "old" the old target
// kept while several files replace theirs.
std::string siblingName(const std::string& target, const char* suffix) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const std::string folder = folderOf(target);
    return (folder == "/" ? std::string() : folder) + "/." + nameOf(target) + "." +
           std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000) + "." + suffix;
}

// Removes the files an earlier writer of `target` left beside it when its process was
// killed or the machine stopped: names of the form above whose process no longer exists.
void removeStaleSiblings(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = "." + nameOf(target) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!name.ends_with(".tmp") && !name.ends_with(".old")) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (end == nullptr || *end != '-' || pid <= 0 || pid == ::getpid()) continue;
        // A process that exists (or one this process may not signal) might still write.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void syncFolder(const std::string& folder) {
    // A folder that cannot be synced (some file systems refuse) does not undo files that
    // are already complete and in place.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    if (target_.empty() || target_.back() == '/')
        throw Error("Could not create the file \"" + target_ + "\": no file name.");
    if (isFolder(target_))
        throw Error("Could not replace \"" + target_ + "\": " + describe(EISDIR) + ".");
    removeStaleSiblings(target_);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = siblingName(target_, "tmp");
        const auto held = temporaryFiles::lock();
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) temporaryFiles::add(temporary_);
        if (fd_ < 0 && errno != EEXIST && errno != EINTR)
            throw Error("Could not create \"" + target_ + "\" (a file in the folder \"" +
                        folderOf(target_) + "\"): " + describe(errno) + ".");
    }
    if (fd_ < 0) throw Error("Could not create a temporary file beside \"" + target_ + "\".");
    buffer_.resize(kBufferBytes);
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temporary_.empty()) {
        const auto held = temporaryFiles::lock();
        ::unlink(temporary_.c_str());
        temporaryFiles::remove(temporary_);
        temporary_.clear();
    }
}

void AtomicFile::fail(const std::string& what, int error) {
    discard();
    throw Error(what + " \"" + target_ + "\": " + describe(error) + ".");
}

void AtomicFile::write(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) throw Error("The file \"" + target_ + "\" is no longer open for writing.");
    while (size > 0) {
        if (buffered_ == buffer_.size()) flushBuffer();
        if (buffered_ == 0 && size >= buffer_.size()) {
            // A large block goes to the file as it is, without a copy into the buffer.
            writeAll(data, size);
            return;
        }
        const std::size_t n = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, data, n);
        buffered_ += n;
        data += n;
        size -= n;
    }
}

void AtomicFile::flushBuffer() {
    writeAll(buffer_.data(), buffered_);
    buffered_ = 0;
}

void AtomicFile::writeAll(const std::uint8_t* p, std::size_t left) {
    const auto total = static_cast<off_t>(left);
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Could not write", errno);
        }
        if (n == 0) fail("Could not write", ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += total;
    if (written_ - handedOver_ >= kWritebackBytes) {
        // Only starts the writing; errors surface at the final fsync.
        ::sync_file_range(fd_, handedOver_, written_ - handedOver_, SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
}

void AtomicFile::finish() {
    if (fd_ < 0) throw Error("The file \"" + target_ + "\" is no longer open for writing.");
    flushBuffer();
    if (::fsync(fd_) != 0) fail("Could not save", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("Could not close", errno);
    finished_ = true;
}

void AtomicFile::publishAll(std::span<AtomicFile* const> files) {
    for (const AtomicFile* f : files)
        if (!f->finished_ || f->committed_)
            throw Error("The file \"" + f->target_ + "\" is not ready to replace its target.");
    struct Step {
        AtomicFile* file;
        std::string old;        // the old target, kept beside it; empty when there was none
        bool movedAway = false; // the old target was renamed to `old`, not linked
        bool placed = false;    // the new file is in place
    };
    std::vector<Step> steps;
    AtomicFile* failed = nullptr;
    int error = 0;
    {
        const auto held = temporaryFiles::lock();
        // Nothing changes unless every target can be replaced.
        for (AtomicFile* f : files)
            if (error == 0 && isFolder(f->target_)) {
                failed = f;
                error = EISDIR;
            }
        for (AtomicFile* f : files) {
            if (error != 0) break;
            Step step{f, {}};
            struct stat st {};
            if (::lstat(f->target_.c_str(), &st) == 0) {
                step.old = siblingName(f->target_, "old");
                if (::link(f->target_.c_str(), step.old.c_str()) != 0) {
                    // No hard links here: the old file moves aside instead.
                    if (::rename(f->target_.c_str(), step.old.c_str()) != 0) {
                        failed = f;
                        error = errno;
                        break;
                    }
                    step.movedAway = true;
                }
                temporaryFiles::add(step.old);
            }
            steps.push_back(std::move(step));
        }
        for (Step& step : steps) {
            if (error != 0) break;
            if (::rename(step.file->temporary_.c_str(), step.file->target_.c_str()) != 0) {
                failed = step.file;
                error = errno;
                break;
            }
            step.placed = true;
            temporaryFiles::remove(step.file->temporary_);
        }
        // Every target as it was: the old file back in place, or no file where none was.
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            const char* target = step->file->target_.c_str();
            if (error != 0 && (step->placed || step->movedAway)) {
                if (!step->old.empty())
                    ::rename(step->old.c_str(), target);
                else
                    ::unlink(target);
            } else if (!step->old.empty()) {
                ::unlink(step->old.c_str());
            }
            if (!step->old.empty()) temporaryFiles::remove(step->old);
        }
        if (error == 0) {
            for (AtomicFile* f : files) {
                f->committed_ = true;
                f->temporary_.clear();
            }
            temporaryFiles::markReplaced();
        }
    }
    if (error != 0) failed->fail("Could not replace", error);
    // Make the new names themselves durable.
    std::set<std::string> folders;
    for (const AtomicFile* f : files)
        folders.insert(folderOf(f->target_));
    for (const std::string& folder : folders)
        syncFolder(folder);
}

} // namespace tw
