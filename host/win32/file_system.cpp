// The file layer on Windows. Sharing is the operating system's own: every
// open lets others read only, so a second writer, a second copy of the
// program or an output that is the input itself is refused with error 32
// (ERROR_SHARING_VIOLATION) before anything is cut. Durability is
// FlushFileBuffers, which on Windows' own file systems also writes the file's
// entry in its folder: there is no folder to flush as on POSIX.
#include <windows.h>

#include <algorithm>
#include <optional>

#include "file_system.h"
#include "win32/win32_text.h"
#include "win32_error.h"

namespace comma2crlf {
namespace {

// Largest single ReadFile/WriteFile: a DWORD count, kept well below its limit.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

class Handle {
 public:
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }

  bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const noexcept { return handle_; }

  HANDLE release() noexcept {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

  // Closes now; 0 or the error CloseHandle reported.
  DWORD close() noexcept { return ::CloseHandle(release()) ? 0 : ::GetLastError(); }

 private:
  HANDLE handle_;
};

// What makes a file the same file: its volume and its index on the volume.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Only disk files have one; a device (Wine lets a path lead to /dev/full,
// for instance) has none, and then nothing is there to tell apart.
std::optional<FileIdentity> identify(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Opens whatever the path names now, asking for no data access, so that the
// open never conflicts with the share modes of handles already held (ours
// included); directories open too, so that one in the file's place counts
// as a different entry.
Handle open_for_attributes(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(HANDLE handle, std::optional<std::uint64_t> size) noexcept
      : handle_(handle), size_(size) {}

  // Reads block until data comes: curve.txt on Windows is a disk file, whose
  // reads never wait for long, so `patience` has nothing to bound.
  ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override {
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), largest_transfer));
    DWORD got = 0;
    if (::ReadFile(handle_.get(), buffer.data(), wanted, &got, nullptr))
      return ReadResult{got, false, {}};
    const DWORD error = ::GetLastError();
    // The writer of a pipe went away, or a read past the end: the physical end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return ReadResult{};
    return ReadResult{0, false, win32_error(error)};
  }

  std::optional<std::uint64_t> size_at_open() const override { return size_; }

 private:
  Handle handle_;
  std::optional<std::uint64_t> size_;
};

class Win32OutputFile final : public OutputFile {
 public:
  // `flushes`: a disk file, to be on the storage before the run may end.
  Win32OutputFile(HANDLE handle, std::wstring path, std::optional<FileIdentity> identity,
                  bool flushes)
      : handle_(handle), path_(std::move(path)), identity_(identity), flushes_(flushes) {}

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto wanted = static_cast<DWORD>(std::min(bytes.size() - done, largest_transfer));
      DWORD put = 0;
      const BOOL written = ::WriteFile(handle_.get(), bytes.data() + done, wanted, &put, nullptr);
      const DWORD error = written ? 0 : ::GetLastError();
      done += put;
      if (!written) return WriteResult{done, win32_error(error)};
      // Success with nothing written for a non-empty buffer: the device takes
      // no more. Shown as Windows' "write fault" rather than spin.
      if (put == 0) return WriteResult{done, win32_error(ERROR_WRITE_FAULT)};
    }
    return WriteResult{done, {}};
  }

  // Only disk files have an identity: everything else (a pipe, a console)
  // is written as fast as its reader takes it.
  bool drains_slowly() const override { return !identity_; }

  IoError check_still_named() override {
    const Handle now = open_for_attributes(path_);
    if (!now.valid()) {
      const DWORD error = ::GetLastError();
      const bool names_nothing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return names_nothing ? io_error(ERROR_FILE_NOT_FOUND) : win32_error(error);
    }
    if (!identity_) return {};
    return identify(now.get()) == identity_ ? IoError{} : io_error(ERROR_FILE_NOT_FOUND);
  }

  // Only a disk file has bytes on their way to a storage. A console refuses
  // FlushFileBuffers (ERROR_INVALID_HANDLE), and on a pipe it waits until the
  // reader has taken everything, which may never happen.
  IoError flush() override {
    if (!flushes_) return {};
    return ::FlushFileBuffers(handle_.get()) ? IoError{} : win32_error(::GetLastError());
  }

  IoError close() override {
    const DWORD error = handle_.close();
    return error == 0 ? IoError{} : win32_error(error);
  }

 private:
  Handle handle_;
  std::wstring path_;
  std::optional<FileIdentity> identity_;
  bool flushes_;
};

class Win32FileSystem final : public FileSystem {
 public:
  explicit Win32FileSystem(Durability durability) : durability_(durability) {}

  std::string current_directory() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (length == 0) return ".";
      if (length < buffer.size()) {
        buffer.resize(length);
        const std::string narrow = utf8_from_wide(buffer);
        return narrow.empty() ? "." : narrow;
      }
      buffer.resize(length);  // the size needed, terminating zero included
    }
  }

  char path_separator() const override { return '\\'; }

  bool file_exists(const std::string& path) override {
    const std::wstring wide = wide_from_utf8(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link: what counts is the entry it leads to.
      const Handle target = open_for_attributes(wide);
      BY_HANDLE_FILE_INFORMATION info{};
      if (!target.valid() || !::GetFileInformationByHandle(target.get(), &info)) return false;
      attributes = info.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  Opened<InputFile> open_for_reading(const std::string& path) override {
    const std::wstring wide = wide_from_utf8(path);
    Handle handle(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) return {nullptr, win32_error(::GetLastError())};
    std::optional<std::uint64_t> size;
    LARGE_INTEGER bytes{};
    if (::GetFileType(handle.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(handle.get(), &bytes))
      size = static_cast<std::uint64_t>(bytes.QuadPart);
    return {std::make_unique<Win32InputFile>(handle.release(), size), {}};
  }

  Opened<OutputFile> create(const std::string& path) override {
    std::wstring wide = wide_from_utf8(path);
    // OPEN_ALWAYS, not CREATE_ALWAYS: the file is cut only once it is held,
    // and only when it is a disk file (a device or a pipe is written as is).
    Handle handle(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return {nullptr, win32_error(::GetLastError())};
    std::optional<FileIdentity> identity;
    const bool disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    if (disk) {
      if (!::SetEndOfFile(handle.get())) return {nullptr, win32_error(::GetLastError())};
      identity = identify(handle.get());
      if (!identity) return {nullptr, win32_error(::GetLastError())};
    }
    return {std::make_unique<Win32OutputFile>(handle.release(), std::move(wide), identity,
                                              disk && durability_ == Durability::on_storage),
            {}};
  }

 private:
  Durability durability_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system(Durability durability) {
  return std::make_unique<Win32FileSystem>(durability);
}

}  // namespace comma2crlf
