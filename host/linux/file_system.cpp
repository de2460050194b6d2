// The file layer on Linux. Sharing is built from open-file-description
// locks: a reader holds a shared lock, a writer an exclusive one, so two
// copies of the program cannot write one output, and no run can cut the
// file it is reading. Durability is fdatasync and an fsync of the folder,
// with the writeback started as the run goes (sync_file_range).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>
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

class LinuxOutputFile final : public OutputFile {
 public:
  LinuxOutputFile(int fd, const struct stat& info, std::string path, Durability durability)
      : fd_(fd),
        info_(info),
        path_(std::move(path)),
        flushes_(durability == Durability::on_storage),
        paces_writeback_(flushes_ && S_ISREG(info.st_mode)) {}

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    WriteSignalsHeld held;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          retrying([&] { return ::write(fd_.get(), bytes.data() + done, bytes.size() - done); });
      // write() returning 0 for a non-empty buffer means the device takes no
      // more; report it as the host's EIO rather than spin.
      if (put == 0) return WriteResult{done, unlisted_io_error(EIO)};
      if (put < 0) {
        const int error_number = errno;
        held.discard_signal_of(error_number);
        return WriteResult{done, posix_error(error_number)};
      }
      done += static_cast<std::size_t>(put);
    }
    written_ += static_cast<off_t>(done);
    return WriteResult{done, keep_writeback_going()};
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
    // A device's entry in /dev is not ours to keep.
    return flushes_ && S_ISREG(info_.st_mode) ? flush_folder_entry() : IoError{};
  }

  IoError check_still_named() override {
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) {
      const int error_number = errno;
      return (error_number == ENOENT || error_number == ENOTDIR) ? io_error(2)
                                                                 : posix_error(error_number);
    }
    return identity_of(now) == identity_of(info_) ? IoError{} : io_error(2);
  }

  IoError close() override {
    const int error_number = fd_.close();
    return error_number == 0 ? IoError{} : posix_error(error_number);
  }

 private:
  // The writeback is started for this much at a time: started per 512 KiB
  // block, the disk got small requests, and a run took 1.3 to 1.4 times as
  // long as a copy that flushes once at its end; from 4 MiB on, about as
  // long as the copy.
  static constexpr off_t writeback_step = off_t{8} << 20;
  // What may still be on its way to the disk before a write waits for the
  // oldest of it: small enough that a multi-gigabyte output never fills the
  // page cache and the final flush waits only for a short tail, large enough
  // that the disk always has work queued (8 to 64 MiB measured alike). The
  // figures are in docs/performance.md.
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

  // The new file's name is an entry of its folder, stored apart from its
  // data: without this, a power cut can leave the bytes with no name.
  IoError flush_folder_entry() {
    const std::string folder_path = folder_of(path_);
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

  Descriptor fd_;
  struct stat info_;
  std::string path_;
  bool flushes_;
  bool paces_writeback_;
  off_t written_ = 0;  // the file was created empty (or cut to length 0)
  off_t started_ = 0;  // writeback asked for up to here
  off_t settled_ = 0;  // on the storage up to here
};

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

 private:
  Durability durability_;
  ReadingNow reading_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system(Durability durability) {
  return std::make_unique<LinuxFileSystem>(durability);
}

}  // namespace comma2crlf
