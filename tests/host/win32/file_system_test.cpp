// The Win32 file layer on the real file system, under the rules Windows
// itself enforces: share modes, error codes, wide names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "io_failure.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"
#include "win32/win32_error.h"

namespace comma2crlf {
namespace {

using test_support::bytes_of;
using test_support::ending_of;
using test_support::RecordedRun;
using test_support::ScratchDirectory;

// Another open of a file, as another program would hold it; `share` says
// what it lets others do meanwhile.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (held()) ::CloseHandle(handle_);
  }

  bool held() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A run on the host's file system, kept for a test that looks at what it
// told.
struct HostRun {
  std::unique_ptr<FileSystem> files = make_host_file_system();
  RecordedRun run{*files};
};

// Runs the conversion in the working directory, expecting an I/O failure.
IoError run_until_failure(HostRun& here) {
  const RunOutcome outcome = here.run.run();
  if (const auto* failed = std::get_if<Failed>(&outcome)) return failed->failure;
  ADD_FAILURE() << "the run did not fail";
  return {};
}

IoError run_until_failure() {
  HostRun here;
  return run_until_failure(here);
}

// Where a run writes its new output until it is whole, and the name it
// takes there once the storage holds all of it, before the move.
constexpr const char* beside = ".curve-out.txt.comma2crlf-new";
constexpr const char* beside_whole = ".curve-out.txt.comma2crlf-whole";

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- Windows' error codes, as the user's codes ---

// Windows' own numbers stay; only those that mean what the program's
// numbering means are in it. 32 and 8 are met for real below and in the
// window's tests.
TEST(Win32ErrorTable, KeepsWindowsCodesAndListsOnlyThoseOfTheProgramsNumbering) {
  const std::pair<unsigned long, IoError> rows[] = {
      {ERROR_FILE_NOT_FOUND, io_error(2)},
      {ERROR_PATH_NOT_FOUND, io_error(3)},
      {ERROR_TOO_MANY_OPEN_FILES, io_error(4)},
      {ERROR_ACCESS_DENIED, io_error(5)},
      {ERROR_NOT_ENOUGH_MEMORY, unlisted_io_error(8)},
      {ERROR_SHARING_VIOLATION, unlisted_io_error(32)},
      {ERROR_TOO_MANY_SEMAPHORES, unlisted_io_error(100)},     // not a read beyond the end
      {ERROR_EXCL_SEM_ALREADY_OWNED, unlisted_io_error(101)},  // not a full disk
      {ERROR_DISK_FULL, unlisted_io_error(112)},
  };
  for (const auto& [error_code, error] : rows) {
    EXPECT_EQ(win32_error(error_code), error) << "error " << error_code;
  }
}

// --- Sharing: what Windows refuses while another open holds the file ---

struct HeldCase {
  const char* name;
  const char* held_file;
  DWORD access;
  DWORD share;
};

class HeldByAnother : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldByAnother, FailsWithSharingViolationAndLeavesTheOutputAlone) {
  const HeldCase& held_case = GetParam();
  ScratchDirectory folder;
  folder.write("curve.txt", "1,2,3");
  folder.write("curve-out.txt", "from before");
  const HeldFile held(folder.path() / held_case.held_file, held_case.access, held_case.share);
  ASSERT_TRUE(held.held());
  HostRun here;

  EXPECT_EQ(run_until_failure(here), unlisted_io_error(32));
  EXPECT_EQ(read_file(folder.path() / "curve-out.txt"), bytes_of("from before"));
  EXPECT_TRUE(here.run.commas.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldByAnother,
    ::testing::Values(
        // Another program reading the output without letting others write.
        HeldCase{"OutputReadWithoutWriteSharing", "curve-out.txt", GENERIC_READ, FILE_SHARE_READ},
        // A second copy of the program busy with the same output.
        HeldCase{"OutputWrittenBySecondCopy", "curve-out.txt", GENERIC_WRITE, FILE_SHARE_READ},
        // Someone writing the input: reading it now would give torn bytes.
        HeldCase{"InputBeingWritten", "curve.txt", GENERIC_WRITE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE}),
    [](const ::testing::TestParamInfo<HeldCase>& held) { return std::string(held.param.name); });

TEST(SameFile, OutputLinkedToTheInputIsRefusedBeforeAnythingIsCut) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a,b");
  ASSERT_TRUE(::CreateHardLinkW((folder.path() / "curve-out.txt").c_str(),
                                (folder.path() / "curve.txt").c_str(), nullptr));

  EXPECT_EQ(run_until_failure().code, 32);
  EXPECT_EQ(folder.read("curve.txt"), bytes_of("a,b"));
}

// The files of a run as the seam holds them, opened in the scratch folder.
struct HeldRunFiles {
  std::unique_ptr<FileSystem> files = make_host_file_system();
  Opened<InputFile> input = files->open_for_reading("curve.txt");
  Opened<OutputFile> output = files->create("curve-out.txt");
};

TEST(HeldRunFiles, LetOthersReadButNotWriteOrDelete) {
  ScratchDirectory folder;
  folder.write("curve.txt", "x");
  const HeldRunFiles run;
  ASSERT_FALSE(run.input.error);
  ASSERT_FALSE(run.output.error);

  for (const char* name : {"curve.txt", beside}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = folder.path() / name;
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_TRUE(HeldFile(path, GENERIC_READ, all).held());
    EXPECT_FALSE(HeldFile(path, GENERIC_WRITE, all).held());
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::DeleteFileW(path.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_FALSE(run.output.file->check_still_named());
}

// Windows refuses to delete a file held without delete sharing, but under
// Wine a Linux program can remove it all the same. Runs `command` (a Linux
// program with its arguments) in the working folder and waits for `done`.
bool run_linux_command(std::wstring command, const std::function<bool()>& done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const std::wstring program = L"Z:" + command.substr(0, command.find(L' '));
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Wine gives no waitable handle for a Linux process: watch its effect.
  for (int waited_ms = 0; !done() && waited_ms < 10'000; waited_ms += 10) ::Sleep(10);
  return done();
}

TEST(VanishedOutput, IsNoticedAsFileNotFound) {
  ScratchDirectory folder;
  folder.write("curve.txt", "x");
  const HeldRunFiles run;
  ASSERT_FALSE(run.output.error);
  const auto gone = [&] { return !folder.exists(beside); };
  if (!run_linux_command(L"/bin/rm " + std::wstring(beside, beside + std::strlen(beside)), gone)) {
    GTEST_SKIP() << "no Linux side to delete a held file from (not under Wine)";
  }

  const IoError deleted = run.output.file->check_still_named();
  folder.write(beside, "a new file under the old name");
  const IoError replaced = run.output.file->check_still_named();

  EXPECT_EQ(deleted, io_error(2));
  EXPECT_EQ(replaced.code, 2);
}

// --- The new output beside the old one ---

// Whatever ends the output before its flush, the old curve-out.txt is as it
// was, and nothing of the run is left beside it; a flush puts the whole new
// one in its place, though another program was reading the old one.
TEST(NewOutput, TakesTheOldOnesPlaceOnlyAtItsFlush) {
  const std::vector<std::uint8_t> bytes(1000, ',');
  for (const bool flushed : {false, true}) {
    SCOPED_TRACE(flushed ? "flushed" : "closed unflushed");
    ScratchDirectory folder;
    folder.write("curve.txt", "x");
    folder.write("curve-out.txt", "old");
    {
      const HeldRunFiles run;
      ASSERT_FALSE(run.output.error);
      ASSERT_EQ(run.output.file->write(bytes).accepted, bytes.size());
      EXPECT_EQ(read_file(folder.path() / "curve-out.txt"), bytes_of("old"));
      if (flushed) {
        EXPECT_FALSE(run.output.file->flush());
      }
      EXPECT_FALSE(run.output.file->close());
    }
    EXPECT_EQ(read_file(folder.path() / "curve-out.txt"), flushed ? bytes : bytes_of("old"));
    EXPECT_FALSE(folder.exists(beside));
  }
}

// A leftover of a killed run is removed at the next Start; one that another
// run still holds open means that run writes this output.
TEST(NewOutput, LeftBesideIsRemovedUnlessAnotherRunHoldsIt) {
  for (const bool held_elsewhere : {false, true}) {
    SCOPED_TRACE(held_elsewhere ? "held by another run" : "left by a killed run");
    ScratchDirectory folder;
    folder.write("curve.txt", "a,b");
    folder.write("curve-out.txt", "old");
    folder.write(beside, "half a run");
    std::optional<HeldFile> other;
    if (held_elsewhere) {
      other.emplace(folder.path() / beside, GENERIC_WRITE, FILE_SHARE_READ);
      ASSERT_TRUE(other->held());
    }
    HostRun here;

    const std::string outcome = ending_of(here.run.run());

    EXPECT_EQ(outcome, held_elsewhere ? "failed 32 unlisted" : "done 1 2");
    EXPECT_EQ(read_file(folder.path() / "curve-out.txt"),
              held_elsewhere ? bytes_of("old") : bytes_of("a\r\nb"));
    EXPECT_EQ(folder.exists(beside), held_elsewhere);
  }
}

// What a power cut in exFAT's rename over the old output can leave: the
// old one's entry removed, the new one's not yet renamed. Start then finds
// no curve-out.txt and the whole new file under its second name, the only
// whole output there is, and puts it in place before anything else; a run
// that fails after that has it as its curve-out.txt before Start.
TEST(NewOutput, AWholeOneWithNoOutputBecomesTheOutput) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a,b");
  folder.write(beside_whole, "a run cut at its move");
  {
    const auto files = make_host_file_system();
    auto output = files->create("curve-out.txt");
    ASSERT_FALSE(output.error);
    EXPECT_FALSE(output.file->close());  // failed before its flush: its new file goes
  }
  EXPECT_EQ(read_file(folder.path() / "curve-out.txt"), bytes_of("a run cut at its move"));
  EXPECT_FALSE(folder.exists(beside_whole));
  EXPECT_FALSE(folder.exists(beside));
}

// Beside an output, a whole new file is a leftover like any other; and the
// first name says nothing of how much of it the storage holds, so a new
// file under it is removed, output or none.
TEST(NewOutput, LeftoversOtherwiseAreRemoved) {
  for (const bool output_there : {false, true}) {
    SCOPED_TRACE(output_there ? "a whole one beside curve-out.txt" : "an unfinished one alone");
    ScratchDirectory folder;
    folder.write("curve.txt", "a,b");
    if (output_there) {
      folder.write("curve-out.txt", "old");
      folder.write(beside_whole, "a run cut at its move");
    } else {
      folder.write(beside, "half a run");
    }
    HostRun here;

    EXPECT_EQ(ending_of(here.run.run()), "done 1 2");

    EXPECT_EQ(read_file(folder.path() / "curve-out.txt"), bytes_of("a\r\nb"));
    EXPECT_FALSE(folder.exists(beside_whole));
    EXPECT_FALSE(folder.exists(beside));
  }
}

// A read-only curve-out.txt is not replaced either: what the user set on
// it holds, even where (Wine run as root) it could be opened for writing.
TEST(NewOutput, NeverReplacesAReadOnlyOutput) {
  ScratchDirectory folder;
  folder.write("curve.txt", "1,2");
  folder.write("curve-out.txt", "keep");
  const std::filesystem::path output = folder.path() / "curve-out.txt";
  ASSERT_TRUE(::SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(run_until_failure(), io_error(5));

  ::SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(output), bytes_of("keep"));
  EXPECT_FALSE(folder.exists(beside));
}

// A device is written as it is: never cut, with no file identity to hold
// the name to, and nothing to flush (FlushFileBuffers on NUL fails, with
// error 5 under Wine).
TEST(DeviceOutput, IsWrittenAsItIs) {
  ScratchDirectory folder;
  folder.write("curve.txt", "x");
  const auto files = make_host_file_system();
  const auto input = files->open_for_reading("curve.txt");
  ASSERT_FALSE(input.error);
  const auto output = files->create("NUL");
  ASSERT_FALSE(output.error) << output.error.code;
  const std::vector<std::uint8_t> bytes(1000, ',');

  const WriteResult written = output.file->write(bytes);

  EXPECT_FALSE(written.error);
  EXPECT_EQ(written.accepted, bytes.size());
  EXPECT_FALSE(output.file->check_still_named());
  const IoError flushed = output.file->flush();
  EXPECT_FALSE(flushed) << flushed.code;
  EXPECT_FALSE(output.file->close());
}

// --- Paths that name the wrong thing, or nothing ---

TEST(OutputPath, ThatIsADirectoryIsAccessDenied) {
  ScratchDirectory folder;
  folder.write("curve.txt", "1,2");
  std::filesystem::create_directory(folder.path() / "curve-out.txt");

  EXPECT_EQ(run_until_failure(), io_error(5));
}

// A failed run lets go of curve.txt, so that the user can fix it in an
// editor and save it before pressing Start again: Windows refuses that save
// (a sharing violation) while any open of the file still denies writing.
// The run and its file system stay alive, as the window keeps them.
TEST(FailedRun, LeavesTheInputFreeToBeSaved) {
  struct Blocker {
    const char* output_held_as;
    DWORD access;
    int code;
  };
  // The output as a folder, and as a file another program reads.
  const Blocker blockers[] = {{"a folder", 0, 5}, {"a file read elsewhere", GENERIC_READ, 32}};
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.output_held_as);
    ScratchDirectory folder;
    folder.write("curve.txt", "1,2");
    const std::filesystem::path output = folder.path() / "curve-out.txt";
    std::optional<HeldFile> held;
    if (blocker.access == 0) {
      std::filesystem::create_directory(output);
    } else {
      folder.write("curve-out.txt", "");
      held.emplace(output, blocker.access, FILE_SHARE_READ);
      ASSERT_TRUE(held->held());
    }
    HostRun here;

    EXPECT_EQ(run_until_failure(here).code, blocker.code);
    EXPECT_TRUE(HeldFile(folder.path() / "curve.txt", GENERIC_WRITE, FILE_SHARE_READ).held())
        << "error " << ::GetLastError();
  }
}

TEST(InputPath, ThatIsADirectoryCountsAsMissing) {
  ScratchDirectory folder;
  std::filesystem::create_directory(folder.path() / "curve.txt");
  const auto files = make_host_file_system();

  EXPECT_TRUE(std::holds_alternative<InputMissing>(RecordedRun(*files).run()));

  EXPECT_FALSE(folder.exists("curve-out.txt"));
}

TEST(MissingFolder, IsInvalidFilenameForReadingAndCreating) {
  ScratchDirectory folder;
  folder.write("curve.txt", "x");
  const auto files = make_host_file_system();
  const std::string nowhere = (folder.path() / "no such folder" / "curve.txt").string();
  const auto input = files->open_for_reading((folder.path() / "curve.txt").string());
  ASSERT_FALSE(input.error);

  const auto reading = files->open_for_reading(nowhere);
  const auto creating = files->create(nowhere);

  EXPECT_EQ(reading.error, io_error(3));
  EXPECT_EQ(creating.error, io_error(3));
  EXPECT_FALSE(files->file_exists(nowhere));
}

TEST(MissingFile, IsFileNotFound) {
  ScratchDirectory folder;
  const auto files = make_host_file_system();

  const auto reading = files->open_for_reading((folder.path() / "curve.txt").string());

  EXPECT_EQ(reading.error, io_error(2));
}

// --- Rights ---

bool writable(const std::filesystem::path& path) {
  return HeldFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).held();
}

// Makes a file one the user may not write. The read-only attribute is the
// Windows way; Wine run as root maps it to mode 0444, which root ignores,
// so there the Linux side makes the file immutable instead.
class UnwritableFile {
 public:
  explicit UnwritableFile(std::filesystem::path path) : path_(std::move(path)) {
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY);
    if (writable(path_)) {
      immutable_ = run_linux_command(L"/usr/bin/chattr +i " + path_.filename().wstring(),
                                     [&] { return !writable(path_); });
    }
  }
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;
  ~UnwritableFile() {
    if (immutable_) {
      run_linux_command(L"/usr/bin/chattr -i " + path_.filename().wstring(),
                        [&] { return writable(path_); });
    }
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  bool unwritable() const { return !writable(path_); }

 private:
  std::filesystem::path path_;
  bool immutable_ = false;
};

TEST(UnwritableOutput, IsAccessDeniedAndKeepsItsBytes) {
  ScratchDirectory folder;
  folder.write("curve.txt", "1,2");
  folder.write("curve-out.txt", "keep");
  const std::filesystem::path output = folder.path() / "curve-out.txt";
  {
    const UnwritableFile locked(output);
    if (!locked.unwritable()) {
      GTEST_SKIP() << "cannot take the write right away on this host: Wine run as root ignores "
                      "the read-only attribute, and chattr +i did not work here";
    }
    EXPECT_EQ(run_until_failure(), io_error(5));
  }
  EXPECT_EQ(read_file(output), bytes_of("keep"));
}

// --- Names in any script ---

TEST(WideNames, AFolderNamedInCzechWorks) {
  ScratchDirectory scratch;
  const std::filesystem::path folder = scratch.path() / L"Příliš žluťoučký kůň";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  { std::ofstream(folder / L"curve.txt", std::ios::binary) << "ř,š"; }
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  const auto files = make_host_file_system();

  const RunOutcome outcome = RecordedRun(*files).run();
  ::SetCurrentDirectoryW(scratch.path().c_str());

  EXPECT_EQ(read_file(folder / L"curve-out.txt"), bytes_of("ř\r\nš"));
  EXPECT_EQ(ending_of(outcome), "done 1 4");
}

TEST(WideNames, CurrentDirectoryComesBackAsUtf8) {
  ScratchDirectory scratch;
  const std::filesystem::path folder = scratch.path() / L"čárky";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  const auto files = make_host_file_system();

  const std::string directory = files->current_directory();
  ::SetCurrentDirectoryW(scratch.path().c_str());

  const std::u8string expected = folder.u8string();
  EXPECT_EQ(directory, std::string(expected.begin(), expected.end()));
  EXPECT_EQ(files->path_separator(), '\\');
}

TEST(CurrentDirectory, KeepsTheBackslashOnlyAtADriveRoot) {
  ScratchDirectory scratch;
  const auto files = make_host_file_system();
  wchar_t previous[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);

  ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
  const std::string root = files->current_directory();
  ::SetCurrentDirectoryW(previous);
  const std::string inside = files->current_directory();

  EXPECT_EQ(root, "C:\\");
  EXPECT_NE(inside.back(), '\\');
}

}  // namespace
}  // namespace comma2crlf
