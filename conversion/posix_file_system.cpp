// The file layer on Linux. Sharing is built from open-file-description
// locks: a reader holds a shared lock, a writer an exclusive one, so two
// copies of the program cannot write one output, and no run can cut the
// file it is reading.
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
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_;
};

enum class LockOutcome { held, conflict, unsupported };

LockOutcome lock_whole_file(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
      case EACCES:
        return LockOutcome::conflict;
      default:
        // ENOLCK, EOPNOTSUPP, or EINVAL on a pipe: this file system cannot
        // lock. Go on unshared; the same-file case is still caught by the
        // device and inode comparison.
        return LockOutcome::unsupported;
    }
  }
  return LockOutcome::held;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The files open for reading, by device and inode: what a path names through
// any link, and the one look that works where locks do not (pipes, file
// systems without locks).
using FileIdentity = std::pair<dev_t, ino_t>;
using ReadingNow = std::multiset<FileIdentity>;

FileIdentity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, const struct stat& info, ReadingNow& reading)
      : fd_(fd),
        may_block_(!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)),
        reading_(reading),
        entry_(reading.insert(identity_of(info))) {}
  ~PosixInputFile() override { reading_.erase(entry_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds patience) override {
    if (may_block_) {
      pollfd waiting{fd_.get(), POLLIN, 0};
      const auto timeout = static_cast<int>(patience.count());
      int ready;
      while ((ready = ::poll(&waiting, 1, timeout)) < 0 && errno == EINTR) {
      }
      if (ready < 0) return ReadResult{0, false, posix_error(errno)};
      if (ready == 0) return ReadResult{0, true, {}};
    }
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      if (got >= 0) return ReadResult{static_cast<std::size_t>(got), false, {}};
      if (errno != EINTR) return ReadResult{0, false, posix_error(errno)};
    }
  }

 private:
  Descriptor fd_;
  bool may_block_;
  ReadingNow& reading_;
  ReadingNow::iterator entry_;
};

class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(int fd, const struct stat& info, std::string path)
      : fd_(fd), info_(info), path_(std::move(path)) {}

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        // write() returning 0 for a non-empty buffer means the device takes
        // no more; report it as the host's I/O error rather than spin.
        return WriteResult{done, put == 0 ? unlisted_io_error(EIO) : posix_error(errno)};
      }
    }
    return WriteResult{done, {}};
  }

  IoError check_still_named() override {
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) {
      const int error_number = errno;
      return (error_number == ENOENT || error_number == ENOTDIR) ? io_error(2)
                                                                 : posix_error(error_number);
    }
    return same_file(now, info_) ? IoError{} : io_error(2);
  }

  IoError close() override {
    const int error_number = fd_.close();
    return error_number == 0 ? IoError{} : posix_error(error_number);
  }

 private:
  Descriptor fd_;
  struct stat info_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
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
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return {nullptr, posix_error(errno)};
    Descriptor owner(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {nullptr, posix_error(errno)};
    if (S_ISDIR(info.st_mode)) return {nullptr, posix_error(EISDIR)};
    if (lock_whole_file(fd, F_RDLCK) == LockOutcome::conflict)
      return {nullptr, sharing_violation()};
    return {std::make_unique<PosixInputFile>(owner.release(), info, reading_), {}};
  }

  Opened<OutputFile> create(const std::string& path) override {
    int fd;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)) < 0 &&
           errno == EINTR) {
    }
    if (fd < 0) return {nullptr, posix_error(errno)};
    Descriptor owner(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {nullptr, posix_error(errno)};
    if (reading_.contains(identity_of(info))) return {nullptr, sharing_violation()};
    // Only a regular file can have its bytes interleaved by two writers; a
    // device such as /dev/null may well serve two runs at once.
    if (S_ISREG(info.st_mode) && lock_whole_file(fd, F_WRLCK) == LockOutcome::conflict) {
      return {nullptr, sharing_violation()};
    }
    // A file that is already empty is left alone: ext4 takes any cut to
    // length 0 as a rewrite in place and then flushes the whole new content
    // to disk when the file is closed, which doubles the time of a run that
    // writes a new file.
    if (S_ISREG(info.st_mode) && info.st_size != 0) {
      while (::ftruncate(fd, 0) != 0) {
        if (errno != EINTR) return {nullptr, posix_error(errno)};
      }
    }
    return {std::make_unique<PosixOutputFile>(owner.release(), info, path), {}};
  }

 private:
  ReadingNow reading_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace comma2crlf
