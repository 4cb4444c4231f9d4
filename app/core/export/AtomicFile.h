// A file that is either the old one or the complete new one: bytes go to a temporary
// file beside the target, which replaces the target only on commit(). Several files
// replace their targets all together or not at all (publishAll).
#pragma once

#include "ByteSink.h"

#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tw {

class AtomicFile : public ByteSink {
  public:
    // Creates the temporary file in the target's folder; fails when it cannot, or when
    // the target is a folder. Temporary files of earlier writers of the same target whose
    // process is gone (killed, or the machine stopped) are removed on the way.
    explicit AtomicFile(std::string target);
    // Without a commit the temporary file is removed and the target left as it was.
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const std::uint8_t* data, std::size_t size) override;

    // Flushes, syncs to the disk, closes and renames the file over the target. Any
    // failure on the way is an error, and the temporary file is removed.
    void commit() {
        finish();
        publish();
    }
    // The two halves of commit, so that several files can each be complete and safe on
    // the disk before any of them replaces its target. finish: flush, sync, close.
    void finish();
    // publish: after finish, renames the file over the target.
    void publish() {
        AtomicFile* const self[] = {this};
        publishAll(self);
    }

    // Every file, finished, replaces its target, or none does: an old target is kept
    // beside it (a hard link, or a renamed copy where the file system has no links) until
    // every new file is in place, and put back when a later rename fails. The signal
    // handler's last resort (TemporaryFiles.h) waits meanwhile. Any failure is an error
    // naming the target, with every target as it was before and no file left behind.
    static void publishAll(std::span<AtomicFile* const> files);

    const std::string& target() const { return target_; }

  private:
    void flushBuffer();
    void writeAll(const std::uint8_t* data, std::size_t size);
    [[noreturn]] void fail(const std::string& what, int error);
    void discard() noexcept;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_ = 0;
    off_t written_ = 0;    // bytes in the file so far
    off_t handedOver_ = 0; // bytes whose writing to the disk has been started
    bool finished_ = false;
    bool committed_ = false;
};

} // namespace tw
