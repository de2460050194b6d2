#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "io_failure.h"

namespace comma2crlf {

// The seam between the program and the host's files. Everything the
// conversion run does to the disk goes through these three interfaces; one
// implementation per host (Linux, Win32) is chosen by the build, and tests
// wrap the real one to inject faults.
//
// Paths are UTF-8 text. Errors come back as IoError values whose code is
// already the one the user is to see; calls never throw. A file system
// outlives every file it has opened.

struct ReadResult {
  // Bytes placed at the start of the buffer. 0 with no error and no
  // timed_out means the physical end of the file.
  std::size_t size = 0;
  // No byte arrived within the patience given (slow sources such as pipes
  // only; a regular file never times out). Read again to go on waiting.
  bool timed_out = false;
  IoError error;
};

class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads the next bytes, at most buffer.size(), blocking at most `patience`
  // for the first of them. Interrupted calls are retried.
  virtual ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds patience) = 0;

  // How many bytes the file held when it was opened, where it has a size at
  // all: a regular file (a disk file on Windows) does, a pipe or a device
  // does not. The file may still grow or shrink while it is read; the run
  // takes an end short of this size as another program in the way.
  virtual std::optional<std::uint64_t> size_at_open() const = 0;
};

struct WriteResult {
  // Bytes that reached the file, from the start of the span. On success the
  // whole span; on failure the part the host accepted before it refused.
  std::size_t accepted = 0;
  IoError error;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends all the bytes, continuing short writes until every byte is
  // accepted or the host refuses (then `accepted` says how many stayed).
  //
  // Where the host can, a durable file also starts the bytes on their way to
  // the storage here and waits for those written a window earlier, so that
  // the final flush only waits for the tail and the cache never holds more
  // than the window. A failure the storage reports for those earlier bytes
  // is returned by the write that learnt of it, with all its own bytes
  // accepted: they are in the file, as far as the host's cache goes.
  virtual WriteResult write(std::span<const std::uint8_t> bytes) = 0;

  // The same for `first` and then `second`, as one write where the host
  // can: a write that starts and ends where the host's cache cuts its
  // pages into large pieces costs it less than two that meet in between.
  // `accepted` counts from the start of `first`. A host without such a
  // write takes them in two, `second` only once `first` is taken whole: a
  // failure learnt of earlier bytes still has every byte given accepted, as
  // in one write.
  virtual WriteResult write_gathered(std::span<const std::uint8_t> first,
                                     std::span<const std::uint8_t> second) {
    if (first.empty()) return write(second);
    const WriteResult written = write(first);
    if (written.accepted < first.size() || second.empty()) return written;
    const WriteResult then = write(second);
    return {first.size() + then.accepted, written.error ? written.error : then.error};
  }

  // Whether the file takes bytes only as fast as something drains them: a
  // pipe, a socket, a terminal or another character device, unlike a file
  // on a disk, which the host takes into its cache at once.
  virtual bool drains_slowly() const = 0;

  // Whether the file being written still has its name: the output's own
  // path where it is written in place, the new file's beside it otherwise.
  // Code 2, a missing file, once it was deleted, renamed away or replaced.
  virtual IoError check_still_named() = 0;

  // Waits until the storage holds every byte written, and the file's size;
  // a new file beside the output is then released (a failure the host only
  // tells at closing is reported here) and renamed over the output's path,
  // which replaces whatever is there (a link is replaced, never followed).
  // On a host that keeps names apart from data (POSIX folders), the folder
  // is flushed before and after the rename, so that after a power cut the
  // output's name is on the old file or on the whole new one. Only then may
  // the run say it is done. Code 32, and the output left as it was, when the
  // output's path no longer names what it named at create() (another run,
  // through any mount of the folder, or another program put a file there or
  // changed the old one). A flush the storage fails (a pulled stick, a full
  // thin volume, a share over quota) is the host's error, through the usual
  // codes. A file the host cannot flush at all (a pipe, a terminal, a device
  // such as /dev/null) succeeds at once, and so does every file of a
  // page-cache file system (which still renames).
  virtual IoError flush() = 0;

  // Releases the file. Reports a failure the host only tells at closing
  // (a delayed write error, for instance); after a successful flush there
  // is none left to tell. A new file that was not flushed successfully is
  // removed, and so it is when the file is destroyed unclosed: after every
  // failure the output's path is as it was before create(), and no file of
  // the run is left beside it. Called at most once.
  virtual IoError close() = 0;
};

template <typename File>
struct Opened {
  std::unique_ptr<File> file;  // null exactly when error is set
  IoError error;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The process's current directory as the host reports it; never throws.
  // Where the host cannot tell (the directory was removed), a relative
  // reference to it, so that paths built on it still mean "here".
  virtual std::string current_directory() = 0;

  // The host's path separator, put between a directory and a file name.
  virtual char path_separator() const = 0;

  // True when an entry exists at the path and is not a directory (following
  // links). No other condition: age, size or kind of file do not matter.
  virtual bool file_exists(const std::string& path) = 0;

  // Opens an existing file for reading, from its first byte, sharing it with
  // other readers only: while it is open nobody may write to it through this
  // program's own sharing rule. A conflict is code 32.
  virtual Opened<InputFile> open_for_reading(const std::string& path) = 0;

  // Starts the output. Where the path names a regular file, nothing, or a
  // link, a new file is made beside it in the same folder, under a name of
  // the program's own, and takes the path's name only at a successful
  // flush(); until then the path is not touched. The new file takes the
  // old one's permission bits (and owner and group where the host allows).
  // A leftover of a run that was killed, or of a power cut, is removed
  // first; a new file of another run still writing the same output is not,
  // and is code 32. A device, a pipe or a terminal is written in place, as
  // it is. Where the folder takes no new file but the output may be
  // written, the output is written in place and cut to length 0 (and then a
  // failure leaves the converted bytes read so far in it).
  //
  // Refuses with code 5, touching nothing, when the existing output may not
  // be written (its rights, a read-only file or file system). Refuses with
  // code 32, before anything is cut, when another holder has the output,
  // or when the path names (through any link) a file this file system
  // holds open for reading.
  virtual Opened<OutputFile> create(const std::string& path) = 0;
};

// How far a finished output must have got before the run may say so.
enum class Durability {
  // On the storage: what the program always asks for.
  on_storage,
  // In the host's cache only: no writeback and no flush. For measuring what
  // durability costs, never for users.
  page_cache,
};

// The host's own file system, as the build chose it.
std::unique_ptr<FileSystem> make_host_file_system(Durability durability = Durability::on_storage);

}  // namespace comma2crlf
