// Replacing a file atomically: the new contents go to a temporary file in the same
// folder, are flushed to disk and renamed over the old file, so a crash leaves
// either the old or the new file, never a half-written one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <sys/types.h>

#include "platform/unique_fd.h"

namespace orvalo {

// When the new contents reach the disk.
enum class FileFlush {
    BeforeRename,  // durable before anyone can read them
    Later,         // readable at once; durable at flushFileToDisk() (a run's first save:
                   // its command need not wait for the disk, and a killed process loses
                   // nothing, since the file is whole in either case). The replaced file
                   // is handed back open: the caller closes it once it no longer waits,
                   // since freeing it (ext4 does so in the rename) takes half a millisecond
};

// How the written file's permission bits are chosen.
enum class FileModes {
    KeepExisting,  // an existing file keeps its bits (and owner, for root); a new one gets the mode given
    Always,        // the file gets the mode given, also when it existed (a file holding a password)
};

// Writes contents to path, creating missing parent folders. The temporary file is
// created anew (mkostemp), so no symbolic link is ever followed; a link at path is
// replaced, not written through. Raises IoError with
// "Cannot create file \"<path>\". <reason>" on failure, leaving the old file intact.
// With FileFlush::Later, returns the replaced regular file still open (or nothing).
UniqueFd writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0600,
                             FileModes modes = FileModes::KeepExisting, FileFlush flush = FileFlush::BeforeRename);

// Flushes the file at path and its folder entry to disk. Raises IoError
// "Cannot flush file \"<path>\". <reason>"; a missing file is no error (replaced since).
void flushFileToDisk(const std::filesystem::path& path);

// Private files of the program folder, never reached through a symbolic link placed
// at their name: a link there makes the call fail instead.
// Creates path (0600) when it is missing and leaves an existing file as it is; best
// effort, for a library that opens the file itself afterwards.
void createPrivateFileIfMissing(const std::filesystem::path& path);
// Opens path for writing from its start, emptied, created 0600 when missing: a stdio
// stream, or nullptr (errno says why).
std::FILE* openPrivateFileForWriting(const std::filesystem::path& path);

// Removes what interrupted saves of the named files left in the folder: files
// named "." + name + "." + six letters or digits, as writeFileAtomically makes
// them. Only a holder of the files' lock may call it, or it could remove the
// temporary file of a save under way. Errors are ignored.
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

// Reads a whole file. Raises IoError "Cannot open file \"<path>\". <reason>", also
// for what is not a regular file (a FIFO, a device, a folder), never waiting on it.
// Returns false without raising when the file does not exist.
bool readWholeFile(const std::filesystem::path& path, std::string& contents);
// Writes the whole text to the descriptor, going on after a signal; false with
// errno set when a write fails.
bool writeAll(int fd, std::string_view data);
// The same, reading at most maxBytes; without followLinks a symbolic link at path is
// refused (IoError).
bool readWholeFile(const std::filesystem::path& path, std::string& contents, std::size_t maxBytes,
                   bool followLinks = true);
// The same from a file already open (and checked) by its descriptor; path names it
// in the IoError.
void readOpenFile(int fd, const std::filesystem::path& path, std::string& contents, std::size_t maxBytes);

}  // namespace orvalo
