// The temporary files the exports are writing, kept in one list so that a program that
// must end at once (interrupted by a signal) can remove them all. Files are made, renamed
// over their targets and removed under the list's lock, so whoever holds the lock sees
// exactly the temporary files that exist, and none can appear while it holds it.
#pragma once

#include <mutex>
#include <string>

namespace tw::temporaryFiles {

// The lock under which files are made, renamed, removed, counted and cleared.
std::unique_lock<std::mutex> lock();

// With the lock held: the file at `path` exists from now on (add), or no longer (remove).
void add(const std::string& path);
void remove(const std::string& path);

// With the lock held: how many exist; remove them all from the disk and the list.
std::size_t count();
void removeAll() noexcept;

// With the lock held: whether files of this process have replaced their targets
// (markReplaced, once they all have).
void markReplaced();
bool replacedAny();

} // namespace tw::temporaryFiles
