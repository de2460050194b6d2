// The file layer on Windows. Sharing is the operating system's own: every
// open lets others read only, so a second writer, a second copy of the
// program or an output that is the input itself is refused with error 32
// (ERROR_SHARING_VIOLATION) before anything is changed. A disk file output
// is never written in place: the run writes a new file beside it and moves
// that over it once it is whole and on the storage, so a failure, or a path
// to the input that Windows cannot see through (a Linux link under Wine, a
// share), leaves the old output and the input as they were. Durability is
// FlushFileBuffers, and the move is written through; there is no folder to
// flush as on POSIX.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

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

  void reset(HANDLE handle) noexcept {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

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

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Only disk files have one; a device (Wine lets a path lead to /dev/full,
// for instance) has none, and then nothing is there to tell apart.
std::optional<FileIdentity> identify(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return identity_of(info);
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

// Where the new output is written until it is whole: beside the old one, in
// the same folder, under a dot-name of the program's own, one per output, so
// that a second run for the same output meets the first one's file.
std::wstring beside_path_of(const std::wstring& path, const wchar_t* state = L"new") {
  const auto separator = path.find_last_of(L"\\/:");
  const std::size_t name_at = separator == std::wstring::npos ? 0 : separator + 1;
  return path.substr(0, name_at) + L"." + path.substr(name_at) + L".comma2crlf-" + state;
}

// The new file's second name, taken once the storage holds all of it and
// just before the move into the output's place. exFAT's rename over an
// existing file (Wine's move is one) names the moved entry and removes the
// old one in two writes, so a power cut between them can leave no output
// at all and the whole new file beside it: under this name, the next run
// knows it is whole and puts it in place instead of removing it.
std::wstring whole_path_of(const std::wstring& path) { return beside_path_of(path, L"whole"); }

// Wine does not write a move through (a POSIX rename, which sits in the
// cache until something flushes it), and FAT keeps a file's size and first
// cluster in its folder entry, which the move puts elsewhere: the file is
// flushed again under its new name, and its folder where the host lets a
// folder be flushed at all (Windows' own file systems, Wine), so that
// after a power cut the name is where the summary says it is. The move is
// done by then; a failure here can only say that the storage may not
// hold it.
IoError flush_the_move(const std::wstring& target) {
  Handle moved(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!moved.valid() || !::FlushFileBuffers(moved.get())) return win32_error(::GetLastError());
  const auto separator = target.find_last_of(L"\\/");
  const std::wstring folder =
      separator == std::wstring::npos ? L"." : target.substr(0, separator + 1);
  Handle entries(::CreateFileW(folder.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (entries.valid()) (void)::FlushFileBuffers(entries.get());
  return {};
}

// What the output's path names now, or nothing; ERROR_FILE_NOT_FOUND (or
// the path's) for nothing, any other error as it is.
std::optional<FileIdentity> named_now(const std::wstring& path, DWORD& error) {
  error = 0;
  const Handle now = open_for_attributes(path);
  if (!now.valid()) {
    error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  const std::optional<FileIdentity> identity = identify(now.get());
  if (!identity) error = ::GetLastError();
  return identity;
}

// The old output a new file is to replace: its path, what it named at the
// start (nothing, or this file), and the old file held against other
// writers until the move.
struct Replacement {
  std::wstring target;
  std::optional<FileIdentity> before;
  Handle target_held{INVALID_HANDLE_VALUE};
  bool placed = false;
};

class Win32OutputFile final : public OutputFile {
 public:
  // `flushes`: a disk file, to be on the storage before the run may end.
  Win32OutputFile(HANDLE handle, std::wstring path, std::optional<FileIdentity> identity,
                  bool flushes, std::unique_ptr<Replacement> replacement = nullptr)
      : handle_(handle),
        path_(std::move(path)),
        identity_(identity),
        flushes_(flushes),
        replacement_(std::move(replacement)) {}

  ~Win32OutputFile() override { remove_unless_in_place(); }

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
    if (flushes_ && !::FlushFileBuffers(handle_.get())) return win32_error(::GetLastError());
    return replacement_ ? put_in_place() : IoError{};
  }

  IoError close() override {
    const DWORD error = handle_.valid() ? handle_.close() : 0;
    remove_unless_in_place();
    return error == 0 ? IoError{} : win32_error(error);
  }

 private:
  // The whole new file takes the output's name. It is released first, so
  // that a failure Windows tells only at closing still leaves the old output
  // as it was, and so is the old output, which the move could not replace
  // while it is held. The name is looked at just before the move: another
  // program that put its own file there meanwhile keeps it.
  IoError put_in_place() {
    if (const DWORD error = handle_.close(); error != 0) return win32_error(error);
    if (flushes_) {
      if (IoError failed = mark_whole()) return failed;
    }
    Replacement& replacement = *replacement_;
    if (replacement.target_held.valid()) (void)replacement.target_held.close();
    DWORD error = 0;
    const std::optional<FileIdentity> now = named_now(replacement.target, error);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND) return win32_error(error);
    if (now != replacement.before) return win32_error(ERROR_SHARING_VIOLATION);
    if (!::MoveFileExW(path_.c_str(), replacement.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return win32_error(::GetLastError());
    }
    replacement.placed = true;
    return flushes_ ? flush_the_move(replacement.target) : IoError{};
  }

  // Only a file the storage already holds whole takes the second name, and
  // that name is on the storage before the output's is touched.
  IoError mark_whole() {
    const std::wstring whole = whole_path_of(replacement_->target);
    if (!::MoveFileExW(path_.c_str(), whole.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      return win32_error(error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                             ? ERROR_SHARING_VIOLATION
                             : error);
    }
    path_ = whole;
    return flush_the_move(path_);
  }

  // A new file that never took the output's name is no file of anybody's;
  // one that is no longer ours under that name is left.
  void remove_unless_in_place() {
    if (!replacement_ || replacement_->placed) return;
    if (handle_.valid()) (void)handle_.close();
    DWORD error = 0;
    if (named_now(path_, error) == identity_) (void)::DeleteFileW(path_.c_str());
    replacement_.reset();
  }

  Handle handle_;
  std::wstring path_;  // the output's own path, or the new file's beside it
  std::optional<FileIdentity> identity_;
  bool flushes_;
  std::unique_ptr<Replacement> replacement_;  // none: written in place
};

// The cluster a file's first byte lies in, on a FAT32 or exFAT volume; none
// where the volume is another or does not say (Wine, a file too small to
// have a cluster of its own).
std::optional<LONGLONG> first_cluster_on_fat(const std::wstring& path) {
  const Handle file = open_for_attributes(path);
  wchar_t kind[MAX_PATH + 1] = L"";
  if (!file.valid() || !::GetVolumeInformationByHandleW(file.get(), nullptr, 0, nullptr,
                                                        nullptr, nullptr, kind, MAX_PATH + 1)) {
    return std::nullopt;
  }
  const std::wstring name = kind;
  if (name != L"FAT" && name != L"FAT32" && name != L"exFAT") return std::nullopt;
  STARTING_VCN_INPUT_BUFFER from{};
  RETRIEVAL_POINTERS_BUFFER map{};
  DWORD got = 0;
  // One extent is all that is asked for: ERROR_MORE_DATA still gives it.
  if (!::DeviceIoControl(file.get(), FSCTL_GET_RETRIEVAL_POINTERS, &from, sizeof from, &map,
                         sizeof map, &got, nullptr) &&
      ::GetLastError() != ERROR_MORE_DATA) {
    return std::nullopt;
  }
  if (got < sizeof map || map.ExtentCount == 0 || map.StartingVcn.QuadPart != 0 ||
      map.Extents[0].Lcn.QuadPart <= 0) {
    return std::nullopt;
  }
  return map.Extents[0].Lcn.QuadPart;
}

// A power cut in a move on FAT32 or exFAT can leave two folder entries of
// one chain of clusters (cross-linked): the entry of the new name is
// written and the old one's removal is not. Deleting either frees the
// chain that the other still names, so neither is touched, and chkdsk
// mends them.
bool share_clusters(const std::wstring& leftover, const std::wstring& output) {
  const auto first = first_cluster_on_fat(leftover);
  return first && first == first_cluster_on_fat(output);
}

// A new output that a run killed, or a power cut, left beside the output is
// removed, unless a power cut left it on the output's own clusters; one
// another run is still writing (held open, which refuses the delete) means
// that run writes this output, and this one is in the way.
IoError clear_leftover(const std::wstring& beside, const std::wstring& output) {
  if (share_clusters(beside, output)) return win32_error(ERROR_DISK_CORRUPT);
  Handle leftover(::CreateFileW(beside.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (leftover.valid()) return {};
  const DWORD error = ::GetLastError();
  // Not there, or not ours to delete: the new file's own CREATE_NEW then
  // has the last word.
  return error == ERROR_SHARING_VIOLATION ? win32_error(error) : IoError{};
}

// Beside an output, a whole new file under its second name is only a
// leftover; where there is no output, it is the output that a power cut in
// the last move left nameless (see whole_path_of), put in its place. One
// that another run still holds open stays where it is.
IoError recover_whole(const std::wstring& path, Durability durability) {
  const std::wstring whole = whole_path_of(path);
  DWORD error = 0;
  if (named_now(path, error)) return clear_leftover(whole, path);
  if (error != ERROR_FILE_NOT_FOUND) return {};
  if (!::MoveFileExW(whole.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD failed = ::GetLastError();
    return failed == ERROR_SHARING_VIOLATION ? win32_error(failed) : IoError{};
  }
  return durability == Durability::on_storage ? flush_the_move(path) : IoError{};
}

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
    if (IoError in_the_way = recover_whole(wide, durability_)) return {nullptr, in_the_way};
    auto replacement = std::make_unique<Replacement>();
    // Opened for writing as before, nothing cut: a folder, a file in use by
    // another writer or by a reader that denies writing, or the input itself
    // refuse here; a device or a pipe is written as it is.
    Handle held(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (held.valid()) {
      if (::GetFileType(held.get()) != FILE_TYPE_DISK) {
        return {
            std::make_unique<Win32OutputFile>(held.release(), std::move(wide), std::nullopt, false),
            {}};
      }
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(held.get(), &info)) {
        return {nullptr, win32_error(::GetLastError())};
      }
      // What users set on curve-out.txt still holds although it is
      // replaced, not written: Wine run as root lets a read-only file be
      // opened for writing, so the attribute itself is asked.
      if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        return {nullptr, win32_error(ERROR_ACCESS_DENIED)};
      }
      replacement->before = identity_of(info);
      replacement->target_held.reset(held.release());
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
      return {nullptr, win32_error(error)};
    }
    replacement->target = wide;

    std::wstring beside = beside_path_of(wide);
    if (IoError in_the_way = clear_leftover(beside, wide)) return {nullptr, in_the_way};
    Handle handle(::CreateFileW(beside.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      const DWORD error = ::GetLastError();
      // A folder that takes no new file, where the output itself may be
      // written: written in place as before, with the old content cut.
      if (error == ERROR_ACCESS_DENIED) {
        replacement.reset();
        return create_in_place(std::move(wide));
      }
      // Another run made it between the look for a leftover and now.
      return {nullptr, win32_error(error == ERROR_FILE_EXISTS ? ERROR_SHARING_VIOLATION : error)};
    }
    const std::optional<FileIdentity> identity = identify(handle.get());
    if (!identity) {
      const DWORD error = ::GetLastError();
      (void)handle.close();
      (void)::DeleteFileW(beside.c_str());
      return {nullptr, win32_error(error)};
    }
    return {std::make_unique<Win32OutputFile>(handle.release(), std::move(beside), identity,
                                              durability_ == Durability::on_storage,
                                              std::move(replacement)),
            {}};
  }

 private:
  // The output written in place, for a folder that takes no new file:
  // opened under its own name and cut to length 0 once it is held.
  Opened<OutputFile> create_in_place(std::wstring wide) {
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

  Durability durability_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system(Durability durability) {
  return std::make_unique<Win32FileSystem>(durability);
}

}  // namespace comma2crlf
