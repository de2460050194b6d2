// The file layer on Linux. Sharing is built from open-file-description
// locks: a reader holds a shared lock, a writer an exclusive one, so two
// copies of the program cannot write one output, and no run can cut the
// file it is reading. A regular output is never written in place: the run
// writes a new file beside it and renames that over it once it is whole and
// on the storage, so a failure, or a path to the input the program cannot
// see through, leaves the old output and the input as they were.
// Durability is fdatasync and an fsync of the folder, with the writeback
// started as the run goes (sync_file_range).
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_system.h"
#include "posix_error.h"
#include "write_signals.h"

namespace comma2crlf {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const noexcept { return fd_; }

  void reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes now and reports what close() said. EINTR leaves the descriptor
  // closed on Linux, so it is not an error.
  int close() noexcept {
    if (::close(release()) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_;
};

// Calls `call` again for as long as a signal interrupts it, and returns what
// the last call returned, with errno as that call left it.
template <typename Call>
auto retrying(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Locks the whole file; true only when another holder's lock refuses it.
bool lock_refused(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  if (retrying([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return false;
  if (errno == EAGAIN || errno == EACCES) return true;
  // ENOLCK, EOPNOTSUPP, or EINVAL on a pipe: this file system cannot lock.
  // Go on unshared; the same-file case is still caught by the device and
  // inode comparison.
  return false;
}

// The files open for reading, by device and inode: what a path names through
// any link, and the one look that works where locks do not (pipes, file
// systems without locks).
using FileIdentity = std::pair<dev_t, ino_t>;
using ReadingNow = std::multiset<FileIdentity>;

FileIdentity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

class LinuxInputFile final : public InputFile {
 public:
  LinuxInputFile(int fd, const struct stat& info, ReadingNow& reading)
      : fd_(fd),
        may_block_(!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)),
        size_(S_ISREG(info.st_mode) ? std::optional<std::uint64_t>(info.st_size) : std::nullopt),
        reading_(reading),
        entry_(reading.insert(identity_of(info))) {}
  ~LinuxInputFile() override { reading_.erase(entry_); }

  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds patience) override {
    if (may_block_) {
      pollfd waiting{fd_.get(), POLLIN, 0};
      const auto timeout = static_cast<int>(patience.count());
      const int ready = retrying([&] { return ::poll(&waiting, 1, timeout); });
      if (ready < 0) return ReadResult{0, false, posix_error(errno)};
      if (ready == 0) return ReadResult{0, true, {}};
    }
    const ssize_t got = retrying([&] { return ::read(fd_.get(), buffer.data(), buffer.size()); });
    if (got < 0) return ReadResult{0, false, posix_error(errno)};
    return ReadResult{static_cast<std::size_t>(got), false, {}};
  }

  std::optional<std::uint64_t> size_at_open() const override { return size_; }

 private:
  Descriptor fd_;
  bool may_block_;
  std::optional<std::uint64_t> size_;
  ReadingNow& reading_;
  ReadingNow::iterator entry_;
};

// A file opened without waiting for a pipe's other end waits in its reads
// and writes as any other: the rest of the layer is written for that.
// Returns the error, or 0.
int wait_in_transfers(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// The host answers a flush of something that keeps no data (a pipe, a
// terminal, /dev/null) with these: there is nothing to wait for.
bool nothing_to_flush(int error_number) {
  return error_number == EINVAL || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// The folder a path's last component lies in.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the new output is written until it is whole: beside the old one, in
// the same folder (a rename never crosses file systems), under a dot-name
// of the program's own that no user picks, one per output, so that a second
// run for the same output meets the first one's file.
std::string beside_path_of(const std::string& path, const char* state = "new") {
  const auto slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_at) + "." + path.substr(name_at) + ".comma2crlf-" + state;
}

// The new file's second name, taken once the storage holds all of it and
// just before the rename into the output's place. exFAT's rename over an
// existing file names the moved entry and removes the old one in two
// writes, so a power cut between them can leave no output at all and the
// whole new file beside it: under this name, the next run knows it is
// whole and puts it in place instead of removing it.
std::string whole_path_of(const std::string& path) { return beside_path_of(path, "whole"); }

// The new file's name is an entry of its folder, stored apart from its
// data: without this, a power cut can leave the bytes with no name, or the
// output's name on the file it was to replace.
IoError flush_folder(const std::string& folder_path) {
  const int fd =
      retrying([&] { return ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A folder the user may write in but not list cannot be opened to be
  // flushed. Journalling file systems commit the new entry with the data
  // flushed just before, so the output is not refused for that.
  if (fd < 0) return errno == EACCES ? IoError{} : posix_error(errno);
  Descriptor folder(fd);
  if (retrying([&] { return ::fsync(folder.get()); }) == 0 || nothing_to_flush(errno)) return {};
  return posix_error(errno);
}

// FAT keeps a file's size and first cluster in its folder entry, which a
// rename moves and only the file's own flush writes (the folder's flush
// writes the entry's name, not what the file put in it).
IoError flush_renamed(const std::string& path) {
  const int fd = retrying(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return posix_error(errno);
  Descriptor renamed(fd);
  if (retrying([&] { return ::fsync(renamed.get()); }) == 0 || nothing_to_flush(errno)) return {};
  return posix_error(errno);
}

// What the output's name named when the run began: nothing, or this entry
// as it then stood. An editor saving in place or `truncate` keeps the inode
// but moves its modification time, and their bytes are not the run's to
// drop. (Not the change time: the rename itself moves that.)
struct NamedBefore {
  FileIdentity identity;
  struct timespec changed;
  off_t size;

  static NamedBefore of(const struct stat& info) {
    return {identity_of(info), info.st_mtim, info.st_size};
  }
  bool operator==(const NamedBefore& other) const {
    return identity == other.identity && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec && size == other.size;
  }
};

// What the output's name stands for now, through no link.
std::optional<NamedBefore> named_now(const std::string& path, int& error_number) {
  struct stat info {};
  error_number = 0;
  if (::lstat(path.c_str(), &info) == 0) return NamedBefore::of(info);
  error_number = errno == ENOENT ? 0 : errno;
  return std::nullopt;
}

// Whether a file system turned renameat2's flags down, rather than the rename.
bool flags_unsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || nothing_to_flush(error_number);
}

bool renamed(const std::string& from, const std::string& to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

// 0, EEXIST where `to` is there already, or why the rename failed. A file
// system without renameat2's flags (FUSE ones among them) has `to` looked
// at just before, as near as it gets.
int renamed_unless_taken(const std::string& from, const std::string& to) {
  if (renamed(from, to, RENAME_NOREPLACE)) return 0;
  if (!flags_unsupported(errno)) return errno;
  struct stat there {};
  if (::lstat(to.c_str(), &there) == 0) return EEXIST;
  return renamed(from, to, 0) ? 0 : errno;
}

// A file the run writes beside the output and renames over it once it is
// whole, so that the output's name only ever names the old file or the
// whole new one, and a path the program cannot see through (a link into a
// FUSE mirror of the input, a share) never has the input cut.
struct Replacement {
  std::string target;
  std::optional<NamedBefore> before;  // none: no entry under that name
  // The old output, locked as when it was written in place, so that a
  // second run for it is refused at once and no reader is cut short.
  Descriptor target_held{-1};
  // A read lock on the new file for its whole life: another run for the
  // same output tells a file still being written from a leftover by it.
  Descriptor keeper{-1};
  enum class Placed { not_yet, moved, exchanged, replaced } placed = Placed::not_yet;
};

class LinuxOutputFile final : public OutputFile {
 public:
  LinuxOutputFile(int fd, const struct stat& info, std::string path, Durability durability,
                  std::unique_ptr<Replacement> replacement = nullptr)
      : fd_(fd),
        info_(info),
        path_(std::move(path)),
        flushes_(durability == Durability::on_storage),
        paces_writeback_(flushes_ && S_ISREG(info.st_mode)),
        replacement_(std::move(replacement)) {}

  ~LinuxOutputFile() override { remove_unless_in_place(); }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    return write_all([&](std::size_t done) {
      return ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    }, bytes.size());
  }

  WriteResult write_gathered(std::span<const std::uint8_t> first,
                             std::span<const std::uint8_t> second) override {
    // Nothing held back: a plain write, as each write to a pipe is.
    if (first.empty()) return write(second);
    iovec pieces[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                       {const_cast<std::uint8_t*>(second.data()), second.size()}};
    iovec* next = pieces;
    int left = 2;
    std::size_t counted = 0;  // of the bytes done, those `pieces` are moved on by
    return write_all([&](std::size_t done) {
      // After a short write: on from the first byte not taken.
      for (std::size_t rest = done - counted; rest != 0 || next->iov_len == 0;) {
        const std::size_t taken = std::min(rest, next->iov_len);
        next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + taken;
        next->iov_len -= taken;
        rest -= taken;
        if (next->iov_len == 0) {
          ++next;
          --left;
        }
      }
      counted = done;
      return ::writev(fd_.get(), next, left);
    }, first.size() + second.size());
  }

  bool drains_slowly() const override {
    return S_ISFIFO(info_.st_mode) || S_ISSOCK(info_.st_mode) || S_ISCHR(info_.st_mode);
  }

  IoError flush() override {
    if (flushes_ && retrying([&] { return ::fdatasync(fd_.get()); }) != 0 &&
        !nothing_to_flush(errno)) {
      return posix_error(errno);
    }
    if (IoError changed = check_holds_only_what_was_written()) return changed;
    if (replacement_) return put_in_place();
    // A device's entry in /dev is not ours to keep.
    return flushes_ && S_ISREG(info_.st_mode) ? flush_folder(folder_of(path_)) : IoError{};
  }

  IoError check_still_named() override {
    struct stat now {};
    // The new file is ours by its own name; a device or a pipe may well be
    // named through a link.
    const int looked = replacement_ ? ::lstat(path_.c_str(), &now) : ::stat(path_.c_str(), &now);
    if (looked != 0) {
      const int error_number = errno;
      return (error_number == ENOENT || error_number == ENOTDIR) ? io_error(2)
                                                                 : posix_error(error_number);
    }
    return identity_of(now) == identity_of(info_) ? IoError{} : io_error(2);
  }

  IoError close() override {
    const int error_number = fd_.get() < 0 ? 0 : fd_.close();
    remove_unless_in_place();
    replacement_.reset();
    return error_number == 0 ? IoError{} : posix_error(error_number);
  }

  // The read lock that tells another run this new file is being written.
  IoError keep_alive() {
    const int fd = retrying(
        [&] { return ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return posix_error(errno);
    replacement_->keeper.reset(fd);
    (void)lock_refused(fd, F_RDLCK);
    return {};
  }

  // The old output's rights go to the new one: its mode always, its owner
  // and group where this user may give them (root, or a group of its own).
  void take_over_rights(const struct stat& old) {
    if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
      (void)!::fchown(fd_.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    (void)::fchmod(fd_.get(), old.st_mode & 07777);
  }

 private:
  // Puts `size` bytes, `put(done)` writing on from the first byte not yet
  // taken, until all are taken or the host fails.
  template <typename Put>
  WriteResult write_all(Put put, std::size_t size) {
    WriteSignalsHeld held;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t taken = retrying([&] { return put(done); });
      // write() returning 0 for a non-empty buffer means the device takes no
      // more; report it as the host's EIO rather than spin.
      if (taken == 0) return WriteResult{done, unlisted_io_error(EIO)};
      if (taken < 0) {
        const int error_number = errno;
        held.discard_signal_of(error_number);
        return WriteResult{done, posix_error(error_number)};
      }
      done += static_cast<std::size_t>(taken);
    }
    written_ += static_cast<off_t>(done);
    return WriteResult{done, keep_writeback_going()};
  }

  // The writeback is started for this much at a time: started per block,
  // the disk got requests too small to keep up with a copy that flushes
  // once at its end (docs/performance.md has the figures).
  static constexpr off_t writeback_step = off_t{8} << 20;
  // What may still be on its way to the disk before a write waits for the
  // oldest of it: small enough that a multi-gigabyte output never fills the
  // page cache and the final flush waits only for a short tail, large enough
  // that the disk always has work queued; docs/performance.md has the
  // windows measured.
  static constexpr off_t writeback_window = off_t{32} << 20;

  // Starts the writeback of what the last writes added, a whole step at a
  // time, and waits for what lies a window behind to be on the storage: after
  // every write, for only as much as that write added, so that on a slow
  // stick the writes (and the title) keep going in small steps rather than
  // stalling for a whole step at once. Errors the storage reports there are
  // the output's errors; a file system that cannot do this is left to the
  // flush at the end.
  IoError keep_writeback_going() {
    if (!paces_writeback_) return {};
    int error_number = 0;
    // Whole steps only, each starting at a multiple of the step: the disk
    // then gets requests of its largest size rather than a short one at each
    // end of a range, and no page half filled by one write is sent early
    // only to be sent again once the next write fills it.
    const off_t edge = written_ - written_ % writeback_step;
    if (edge > started_) {
      error_number = write_back(started_, edge, SYNC_FILE_RANGE_WRITE);
      if (error_number == 0) started_ = edge;
    }
    if (error_number == 0 && written_ - settled_ > writeback_window) {
      const off_t until = written_ - writeback_window;
      error_number = write_back(
          settled_, until,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      if (error_number == 0) settled_ = until;
    }
    if (error_number == 0) return {};
    if (error_number == ESPIPE || error_number == ENOSYS || nothing_to_flush(error_number)) {
      paces_writeback_ = false;
      return {};
    }
    return posix_error(error_number);
  }

  // The lock binds only programs that ask for it: an editor saving in place,
  // or `truncate`, may cut the file or add to it while the run writes. Every
  // write lands at the end as it then stands (O_APPEND), so any such change
  // shows in the size, and the output is not the conversion: another program
  // was in the way. A pipe or a device has no size of its own.
  IoError check_holds_only_what_was_written() {
    if (!S_ISREG(info_.st_mode)) return {};
    struct stat now {};
    if (::fstat(fd_.get(), &now) != 0) return posix_error(errno);
    return now.st_size == written_ ? IoError{} : sharing_violation();
  }

  int write_back(off_t from, off_t until, unsigned int how) {
    return retrying([&] { return ::sync_file_range(fd_.get(), from, until - from, how); }) == 0
               ? 0
               : errno;
  }

  // The whole new file takes the output's name. Its descriptor goes first,
  // so that a failure the host tells only at closing still leaves the old
  // output as it was; the folder is flushed before the rename, so that a
  // power cut never leaves the name on an entry the storage does not hold,
  // and after it, with the file itself, so that the name stays where the
  // summary says it is.
  IoError put_in_place() {
    if (const int error_number = fd_.close(); error_number != 0) return posix_error(error_number);
    const std::string folder = folder_of(path_);
    if (flushes_) {
      if (IoError failed = flush_folder(folder)) return failed;
      if (IoError failed = mark_whole(folder)) return failed;
    }
    if (IoError refused = take_the_name()) return refused;
    if (flushes_) {
      IoError failed = flush_renamed(replacement_->target);
      if (!failed) failed = flush_folder(folder);
      if (failed) {
        give_the_name_back();
        return failed;
      }
    }
    // Exchanged, the old output now lies under the new file's name. On FAT
    // that entry still names the new file's clusters on the storage, beside
    // the output's own, until its removal is written: flushed here, so that
    // no power cut after the summary finds the two entries sharing them.
    // The output's name and bytes are on the storage already; a flush that
    // fails now leaves at worst that pair, which the next Start leaves alone.
    // The old file is let go of first: FAT frees its clusters only once its
    // last descriptor is closed, and the same flush writes that freeing.
    if (replacement_->placed == Replacement::Placed::exchanged) {
      replacement_->target_held.reset(-1);
      if (::unlink(path_.c_str()) == 0 && flushes_) (void)flush_folder(folder);
    }
    replacement_.reset();
    return {};
  }

  // Only a file the storage already holds whole takes the second name, and
  // that name is on the storage before the output's is touched. A run
  // through another mount of the folder cannot see this run's lock: it may
  // have removed this file as its leftover and begun its own under the same
  // name. Moved by mistake, that one goes back where its run looks for it.
  IoError mark_whole(const std::string& folder) {
    const std::string whole = whole_path_of(replacement_->target);
    if (const int error_number = renamed_unless_taken(path_, whole)) {
      return error_number == EEXIST ? sharing_violation() : posix_error(error_number);
    }
    if (!holds_this_file(whole)) {
      (void)renamed_unless_taken(whole, path_);
      return io_error(2);
    }
    path_ = whole;
    if (IoError failed = flush_renamed(path_)) return failed;
    return flush_folder(folder);
  }

  // Where the file system can, the rename itself asks that the name still
  // names what it named at the start (nothing at all, or the old output, now
  // under the new file's name to be looked at): another run, through any
  // mount of this folder, or another program that put its own file there
  // meanwhile keeps it, and this run is the one in the way.
  IoError take_the_name() {
    Replacement& replacement = *replacement_;
    using Placed = Replacement::Placed;
    if (!replacement.before) {
      if (renamed(path_, replacement.target, RENAME_NOREPLACE)) {
        replacement.placed = Placed::moved;
        if (holds_this_file(replacement.target)) return {};
        give_the_name_back();
        return io_error(2);
      }
      if (errno == EEXIST) return sharing_violation();
    } else {
      if (renamed(path_, replacement.target, RENAME_EXCHANGE)) {
        replacement.placed = Placed::exchanged;
        int error_number = 0;
        const bool displaced_the_old = named_now(path_, error_number) == replacement.before;
        if (displaced_the_old && holds_this_file(replacement.target)) return {};
        give_the_name_back();
        return displaced_the_old ? io_error(2) : sharing_violation();
      }
      if (errno == ENOENT) return check_still_named() ? io_error(2) : sharing_violation();
    }
    if (!flags_unsupported(errno)) return posix_error(errno);
    // A file system without those flags (FUSE ones among them): the name is
    // looked at just before the rename, as near as it gets.
    int error_number = 0;
    if (named_now(replacement.target, error_number) != replacement.before) {
      return error_number != 0 ? posix_error(error_number) : sharing_violation();
    }
    if (!renamed(path_, replacement.target, 0)) return posix_error(errno);
    replacement.placed = Placed::replaced;
    return holds_this_file(replacement.target) ? IoError{} : io_error(2);
  }

  // Whether the name is on the file this run wrote: a run through another
  // mount of the folder, which cannot see this run's lock, may have put its
  // own new file under the same name beside the output meanwhile, and that
  // is never to be taken for this run's.
  bool holds_this_file(const std::string& path) const {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && identity_of(now) == identity_of(info_);
  }

  // The name as it was, where the rename can be undone: the old output back
  // under it, or none there again. A plain rename has dropped the old one.
  void give_the_name_back() {
    using Placed = Replacement::Placed;
    const Placed placed = replacement_->placed;
    const std::string& target = replacement_->target;
    if ((placed == Placed::exchanged && renamed(path_, target, RENAME_EXCHANGE)) ||
        (placed == Placed::moved && renamed(target, path_, RENAME_NOREPLACE))) {
      replacement_->placed = Placed::not_yet;
    } else {
      replacement_.reset();
    }
  }

  // A new file that never took the output's name is no file of anybody's;
  // one that is no longer ours under that name (replaced by someone) is left.
  void remove_unless_in_place() {
    if (!replacement_ || replacement_->placed != Replacement::Placed::not_yet) return;
    if (holds_this_file(path_)) (void)::unlink(path_.c_str());
    replacement_.reset();
  }

  Descriptor fd_;
  struct stat info_;
  std::string path_;  // the output's own path, or the new file's beside it
  bool flushes_;
  bool paces_writeback_;
  off_t written_ = 0;  // the file was created empty (or cut to length 0)
  off_t started_ = 0;  // writeback asked for up to here
  off_t settled_ = 0;  // on the storage up to here
  // The old output this file replaces at its flush; none: written in place.
  std::unique_ptr<Replacement> replacement_;
};

// Whether another run holds the file open as its new output (its read
// lock): a file system that cannot lock has no such run to tell of.
bool held_by_another_run(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (retrying([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// A new file left beside the output, opened to be looked at: -1 where it is
// not there or not ours to open (the new file's own exclusive create then
// has the last word), or where another run still writes it, which means
// that run writes this output and this one is in the way.
int open_leftover(const std::string& beside, IoError& in_the_way) {
  const int fd = retrying([&] {
    return ::open(beside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd >= 0 && held_by_another_run(fd)) {
    ::close(fd);
    in_the_way = sharing_violation();
    return -1;
  }
  return fd;
}

// Where the file system says a file's first byte lies on the device, or
// that it cannot say (none): what a file system without a map (tmpfs, FUSE,
// a share, FAT and exFAT in Linux 6.1) answers. `uncertain` where it has a
// map but no place for sure: an empty file, bytes not yet given a place
// (ext4's delayed allocation), kept in the inode or packed with others, or
// blocks that a reflink copy shares on purpose (btrfs, XFS), which
// removing one of the names never frees.
struct FirstByte {
  bool mapped = false;
  std::optional<std::uint64_t> on_device;
};

FirstByte first_byte_on_device(int fd) {
  constexpr std::uint32_t uncertain =
      FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
      FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_DATA_INLINE |
      FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_UNWRITTEN | FIEMAP_EXTENT_SHARED;
  // The map's header with room for one extent after it, as the kernel
  // lays them out.
  alignas(
      struct fiemap) unsigned char asked[sizeof(struct fiemap) + sizeof(struct fiemap_extent)]{};
  // Cleared rather than brace-initialised: its extents are a zero-length
  // array, which a brace initialiser names (clang's -Wzero-length-array).
  struct fiemap header;
  std::memset(&header, 0, sizeof header);
  header.fm_length = FIEMAP_MAX_OFFSET;
  header.fm_extent_count = 1;
  std::memcpy(asked, &header, sizeof header);
  if (retrying([&] { return ::ioctl(fd, FS_IOC_FIEMAP, asked); }) != 0) return {};
  std::memcpy(&header, asked, sizeof header);
  if (header.fm_mapped_extents == 0) return {true, std::nullopt};
  struct fiemap_extent first {};
  std::memcpy(&first, asked + sizeof header, sizeof first);
  if (first.fe_logical != 0 || (first.fe_flags & uncertain) != 0) return {true, std::nullopt};
  return {true, first.fe_physical};
}

#ifndef EXFAT_SUPER_MAGIC
#define EXFAT_SUPER_MAGIC 0x2011BAB0
#endif

bool of_the_fat_family(int fd) {
  struct statfs kind {};
  return ::fstatfs(fd, &kind) == 0 &&
         (kind.f_type == MSDOS_SUPER_MAGIC || kind.f_type == EXFAT_SUPER_MAGIC);
}

// When a file was made and last written, as statx tells them; none where
// the file system keeps no making time.
std::optional<std::pair<struct statx_timestamp, struct statx_timestamp>> made_and_written(int fd) {
  struct statx times {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &times) != 0 ||
      (times.stx_mask & (STATX_BTIME | STATX_MTIME)) != (STATX_BTIME | STATX_MTIME)) {
    return std::nullopt;
  }
  return std::pair{times.stx_btime, times.stx_mtime};
}

bool same_moment(const struct statx_timestamp& one, const struct statx_timestamp& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

// FAT and exFAT keep a file's first cluster in its folder entry, and a
// rename writes the entry that now names the file and the removal of the
// one that named it before at different moments: a power cut between them
// leaves two entries of one chain of clusters (cross-linked). Removing
// either entry frees the chain, and the other then names clusters that the
// next write takes, so neither may be touched; only the file system's check
// (fsck.fat, chkdsk) mends them. Two names of one inode are one file, not
// this. Where the file system gives no map of its blocks (FAT and exFAT in
// Linux 6.1), two entries of one chain still show the same size and the
// same making and writing times, which FAT keeps in the entry to 10 ms:
// two files written by two runs never have them all alike. Without a
// making time there is no telling, and the leftover goes as before.
bool share_storage(int fd, const struct stat& info, const std::string& other) {
  const int other_fd = retrying([&] {
    return ::open(other.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (other_fd < 0) return false;
  Descriptor other_file(other_fd);
  struct stat other_info {};
  if (::fstat(other_fd, &other_info) != 0 || !S_ISREG(info.st_mode) ||
      !S_ISREG(other_info.st_mode) || info.st_dev != other_info.st_dev ||
      identity_of(info) == identity_of(other_info) || info.st_size == 0 ||
      info.st_size != other_info.st_size) {
    return false;
  }
  const FirstByte first = first_byte_on_device(fd);
  if (first.mapped)
    return first.on_device && first.on_device == first_byte_on_device(other_fd).on_device;
  if (!of_the_fat_family(fd)) return false;
  const auto times = made_and_written(fd);
  const auto other_times = made_and_written(other_fd);
  return times && other_times && same_moment(times->first, other_times->first) &&
         same_moment(times->second, other_times->second);
}

// The file system's own word for a structure that needs its check; the
// user's box says "I/O error 117.".
IoError needs_its_check() { return posix_error(EUCLEAN); }

// A new output that a run killed, or a power cut, left beside the output is
// removed, unless a power cut in a rename left it sharing the output's
// storage: then nothing is touched.
IoError clear_leftover(const std::string& beside, const std::string& output) {
  IoError in_the_way;
  const int fd = open_leftover(beside, in_the_way);
  if (fd < 0) return in_the_way;
  Descriptor leftover(fd);
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) == 0 && ::lstat(beside.c_str(), &named) == 0 &&
      identity_of(held) == identity_of(named)) {
    if (share_storage(fd, held, output)) return needs_its_check();
    (void)::unlink(beside.c_str());
  }
  return {};
}

// Beside an output, a whole new file under its second name is only a
// leftover; where there is no output, it is the output that a power cut in
// the last rename left nameless (see whole_path_of), put in its place.
IoError recover_whole(const std::string& path, Durability durability) {
  const std::string whole = whole_path_of(path);
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0) return clear_leftover(whole, path);
  if (errno != ENOENT) return {};
  IoError in_the_way;
  const int fd = open_leftover(whole, in_the_way);
  if (fd < 0) return in_the_way;
  Descriptor leftover(fd);
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return {};
  if (const int error_number = renamed_unless_taken(whole, path)) {
    // Someone's file took the name meanwhile: theirs stays, and this one
    // is a leftover after all.
    if (error_number == EEXIST) return clear_leftover(whole, path);
    return posix_error(error_number);
  }
  if (durability != Durability::on_storage) return {};
  if (IoError failed = flush_renamed(path)) return failed;
  return flush_folder(folder_of(path));
}

class LinuxFileSystem final : public FileSystem {
 public:
  explicit LinuxFileSystem(Durability durability) : durability_(durability) {}

  std::string current_directory() override {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
      if (errno != ERANGE) return ".";
      buffer.resize(buffer.size() * 2);
    }
  }

  char path_separator() const override { return '/'; }

  bool file_exists(const std::string& path) override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  }

  Opened<InputFile> open_for_reading(const std::string& path) override {
    // A named pipe's open waits for a writer, where no stop can reach the
    // run: opened at once instead, and waited for in its reads, which poll.
    // Linux reports a hang-up on it only once a writer has come and gone, so
    // a pipe nobody writes to is a source with nothing yet, not an end.
    const int fd = retrying(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return {nullptr, posix_error(errno)};
    Descriptor owner(fd);
    if (const int error = wait_in_transfers(fd)) return {nullptr, posix_error(error)};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {nullptr, posix_error(errno)};
    if (S_ISDIR(info.st_mode)) return {nullptr, posix_error(EISDIR)};
    if (lock_refused(fd, F_RDLCK)) return {nullptr, sharing_violation()};
    return {std::make_unique<LinuxInputFile>(owner.release(), info, reading_), {}};
  }

  Opened<OutputFile> create(const std::string& path) override {
    if (IoError in_the_way = recover_whole(path, durability_)) return {nullptr, in_the_way};
    struct stat named {};
    const bool exists = ::lstat(path.c_str(), &named) == 0;
    if (!exists && errno != ENOENT) return {nullptr, posix_error(errno)};
    // What the name leads to, through a link; a link that leads nowhere is
    // replaced like any other.
    struct stat leads = named;
    bool leads_somewhere = exists;
    if (exists && S_ISLNK(named.st_mode) && ::stat(path.c_str(), &leads) != 0) {
      if (errno != ENOENT) return {nullptr, posix_error(errno)};
      leads_somewhere = false;
    }
    if (leads_somewhere && S_ISDIR(leads.st_mode)) return {nullptr, posix_error(EISDIR)};
    // A pipe, a terminal or a device takes the bytes as they come; there is
    // no old content to keep.
    if (leads_somewhere && !S_ISREG(leads.st_mode)) return create_in_place(path);
    if (leads_somewhere && reading_.contains(identity_of(leads))) {
      return {nullptr, sharing_violation()};
    }

    auto replacement = std::make_unique<Replacement>();
    replacement->target = path;
    if (exists) replacement->before = NamedBefore::of(named);
    if (exists && S_ISREG(named.st_mode)) {
      // The kernel's own answer whether this user may write the output (its
      // mode, a read-only mount, chattr +i, a running program): what users
      // set on curve-out.txt still holds although it is replaced, not
      // written. Nothing is cut.
      const int fd = retrying(
          [&] { return ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); });
      if (fd < 0) return {nullptr, posix_error(errno)};
      replacement->target_held.reset(fd);
      if (lock_refused(fd, F_WRLCK)) return {nullptr, sharing_violation()};
    }

    const std::string beside = beside_path_of(path);
    if (IoError in_the_way = clear_leftover(beside, path)) return {nullptr, in_the_way};
    const int fd = retrying([&] {
      return ::open(beside.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    0666);
    });
    if (fd < 0) {
      const int error_number = errno;
      // A folder that takes no new file, where the output itself may be
      // written: written in place as before, with the old content cut.
      if (error_number == EACCES || error_number == EPERM) {
        replacement.reset();
        return create_in_place(path);
      }
      // Another run made it between the look for a leftover and now.
      return {nullptr, error_number == EEXIST ? sharing_violation() : posix_error(error_number)};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error_number = errno;
      ::close(fd);
      (void)::unlink(beside.c_str());
      return {nullptr, posix_error(error_number)};
    }
    // From here on the new file is removed again whenever it does not take
    // the output's name.
    auto output =
        std::make_unique<LinuxOutputFile>(fd, info, beside, durability_, std::move(replacement));
    if (IoError kept = output->keep_alive()) return {nullptr, kept};
    if (exists && S_ISREG(named.st_mode)) output->take_over_rights(named);
    return {std::move(output), {}};
  }

 private:
  // The output written in place, for what cannot be replaced: opened under
  // its own name (through any link) and cut to length 0 where it is a
  // regular file.
  Opened<OutputFile> create_in_place(const std::string& path) {
    // A named pipe nobody reads would hold the open for good: without
    // waiting, Linux refuses it at once (ENXIO).
    const int fd = retrying([&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0666);
    });
    if (fd < 0) return {nullptr, posix_error(errno)};
    Descriptor owner(fd);
    if (const int error = wait_in_transfers(fd)) return {nullptr, posix_error(error)};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {nullptr, posix_error(errno)};
    if (reading_.contains(identity_of(info))) return {nullptr, sharing_violation()};
    // Only a regular file can have its bytes interleaved by two writers; a
    // device such as /dev/null may well serve two runs at once.
    if (S_ISREG(info.st_mode) && lock_refused(fd, F_WRLCK)) {
      return {nullptr, sharing_violation()};
    }
    // A file that is already empty is left alone: ext4 takes any cut to
    // length 0 as a rewrite in place and then flushes the whole new content
    // to disk when the file is closed, which doubles the time of a run that
    // writes a new file.
    if (S_ISREG(info.st_mode) && info.st_size != 0 &&
        retrying([&] { return ::ftruncate(fd, 0); }) != 0) {
      return {nullptr, posix_error(errno)};
    }
    return {std::make_unique<LinuxOutputFile>(owner.release(), info, path, durability_), {}};
  }

  Durability durability_;
  ReadingNow reading_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system(Durability durability) {
  return std::make_unique<LinuxFileSystem>(durability);
}

}  // namespace comma2crlf
