// The conversion on Linux's real file system, where the failures come from
// the kernel: full devices, directories in the way, links, locks held by
// other processes, pipes that deliver slowly, files deleted mid-run, and
// rights the user lacks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "conversion_run.h"
#include "linux/posix_error.h"
#include "support/faulty_file_system.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"

namespace comma2crlf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::bytes_of;
using test_support::described;
using test_support::ending_of;
using test_support::expect_commas_end_at;
using test_support::RecordedRun;
using test_support::ScratchDirectory;

constexpr auto patience = 20s;  // for anything another thread or process does

// Where a run writes its new output until it is whole, and the name it
// takes there once the storage holds all of it, before the rename.
constexpr const char* beside = ".curve-out.txt.comma2crlf-new";
constexpr const char* beside_whole = ".curve-out.txt.comma2crlf-whole";

// A run on the host's file system, kept for a test that looks at its counts.
struct HostRun {
  std::unique_ptr<FileSystem> files = make_host_file_system();
  RecordedRun run{*files};
};

// One press of Start in the working directory, told as one line (see
// ending_of: "failed 5", "done 1 2", "missing").
std::string convert_here(HostRun& here) { return ending_of(here.run.run()); }

std::string convert_here() {
  HostRun here;
  return convert_here(here);
}

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits for a child of ours; kills it if it does not end in time.
int wait_for_child(pid_t child) {
  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; });
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "child process " << child << " did not end in time";
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a pipe to its end, or until the time is up.
std::string read_all(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  char buffer[512];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  return text;
}

// Runs `body` in a child process (another copy of the program, as far as
// the kernel is concerned) and returns what it said.
std::string in_child_process(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string said;
    try {
      said = body();
    } catch (...) {
      said = "the child threw";
    }
    (void)!::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said = read_all(report[0]);
  ::close(report[0]);
  wait_for_child(child);
  return said;
}

// The user nobody, where the tests run as root; otherwise the user as is.
std::string as_unprivileged_user(const std::function<std::string()>& body) {
  return in_child_process([&]() -> std::string {
    if (::geteuid() == 0) {
      constexpr ::gid_t nobody_group = 65534;
      constexpr ::uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_group) != 0 || ::setuid(nobody) != 0) {
        return "could not become nobody";
      }
    }
    return body();
  });
}

// Another process that holds an open-file-description lock on a file until
// this object goes.
class LockInAnotherProcess {
 public:
  LockInAnotherProcess(const fs::path& file, short type) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
    child_ = ::fork();
    if (child_ == 0) {
      // Only the parent may hold the writing end, or the end never comes.
      ::close(release[1]);
      ::close(ready[0]);
      const int fd = ::open(file.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      ::close(ready[1]);
      pollfd until{release[0], POLLIN, 0};
      ::poll(&until, 1, 60000);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    held_ = read_all(ready[0]) == "y";
    ::close(ready[0]);
  }

  ~LockInAnotherProcess() {
    ::close(release_);
    wait_for_child(child_);
  }

  bool held() const noexcept { return held_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// The writing end of a named pipe, opened once the run opens the reading end.
class PipeWriter {
 public:
  explicit PipeWriter(const fs::path& fifo) {
    wait_until([&] {
      fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fd_ >= 0 || errno != ENXIO;
    });
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, 0);
  }
  ~PipeWriter() { close(); }

  bool opened() const noexcept { return fd_ >= 0; }
  void write(const std::string& bytes) {
    if (fd_ >= 0) (void)!::write(fd_, bytes.data(), bytes.size());
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::uintmax_t size_or_zero(const fs::path& file) {
  std::error_code missing;
  const auto size = fs::file_size(file, missing);
  return missing ? 0 : size;
}

struct PosixRun : ::testing::Test {
  ScratchDirectory folder;
  HostRun host_run;

  static void SetUpTestSuite() {
    // For the tests' own pipe writers, whose reader (the run) may have gone
    // by the time they write. The file layer holds SIGPIPE back itself,
    // which WriteSignals checks with the signal at its default.
    ::signal(SIGPIPE, SIG_IGN);
  }
};

// --- Errors the kernel reports, as the user's codes ---

// What no test here can make the kernel say; every other error is met for
// real in the tests below.
TEST(PosixErrorTable, MapsErrnoToTheUsersCode) {
  const std::pair<int, IoError> rows[] = {
      {ENFILE, io_error(4)},           {EPERM, io_error(5)},        {EROFS, io_error(5)},
      {EDQUOT, io_error(101)},         {EIO, unlisted_io_error(5)}, {EBUSY, unlisted_io_error(16)},
      {ENOMEM, unlisted_io_error(12)},
  };
  for (const auto& [error_number, error] : rows) {
    EXPECT_EQ(posix_error(error_number), error) << "errno " << error_number;
  }
}

TEST_F(PosixRun, NameTooLongIsAnInvalidFilename) {
  const auto files = make_host_file_system();
  EXPECT_EQ(
      described(files->create(files->current_directory() + "/" + std::string(300, 'x')).error),
      "3");
}

TEST_F(PosixRun, NoDescriptorLeftForTheOutputIsTooManyOpenFiles) {
  folder.write("curve.txt", "a,b");
  const std::string outcome = in_child_process([] {
    // The same refusal first, while descriptors are plenty: UBSan checks a
    // dynamic type through a pipe the first time it meets it.
    fs::create_directory("curve-out.txt");
    if (convert_here() != "failed 5") return std::string("no first run");
    fs::remove("curve-out.txt");
    const struct rlimit few { 32, 32 };
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("no limit");
    int last = -1;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) last = fd;
    ::close(last);  // room for the input, none for the output
    return convert_here();
  });
  EXPECT_EQ(outcome, "failed 4");
  EXPECT_FALSE(folder.exists("curve-out.txt"));
}

// The output is a program that is running: Linux refuses to write it, and
// so it is not replaced either.
TEST_F(PosixRun, OutputARunningProgramIsIoError26) {
  folder.write("curve.txt", "a,b");
  fs::copy_file("/bin/sleep", "curve-out.txt");
  const fs::path busy = fs::absolute("curve-out.txt");
  const pid_t running = ::fork();
  if (running == 0) {
    ::execl(busy.c_str(), "busy", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(wait_until([&] {
    std::error_code none;
    return fs::read_symlink("/proc/" + std::to_string(running) + "/exe", none) == busy;
  }));

  const std::string outcome = convert_here();
  ::kill(running, SIGKILL);
  wait_for_child(running);

  EXPECT_EQ(outcome, "failed 26 unlisted");
  EXPECT_EQ(fs::file_size("curve-out.txt"), fs::file_size("/bin/sleep"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}));
}

TEST_F(PosixRun, OutputOnAFullDeviceIsDiskFull) {
  folder.write("curve.txt", ",1,2");
  fs::create_symlink("/dev/full", "curve-out.txt");

  EXPECT_EQ(convert_here(host_run), "failed 101");
  // The first comma was counted before its line break was refused.
  expect_commas_end_at(host_run.run, 1);
  EXPECT_TRUE(fs::is_symlink("curve-out.txt"));
}

TEST_F(PosixRun, OutputPathADirectoryIsAccessDenied) {
  folder.write("curve.txt", "a,b");
  fs::create_directory("curve-out.txt");

  EXPECT_EQ(convert_here(host_run), "failed 5");
  expect_commas_end_at(host_run.run, 0);
  EXPECT_TRUE(fs::is_directory("curve-out.txt"));
}

TEST_F(PosixRun, OutputLinkLoopIsAnInvalidFilename) {
  folder.write("curve.txt", "a,b");
  fs::create_symlink("curve-out.txt", "curve-out.txt");

  EXPECT_EQ(convert_here(), "failed 3");
}

TEST_F(PosixRun, PathsUnderAMissingFolderOrAFile) {
  folder.write("curve.txt", "a,b");
  const auto files = make_host_file_system();
  const std::string here = files->current_directory();
  auto input = files->open_for_reading(here + "/curve.txt");
  ASSERT_FALSE(input.error);

  EXPECT_EQ(described(files->open_for_reading(here + "/gone/curve.txt").error), "2");
  EXPECT_EQ(described(files->create(here + "/gone/curve-out.txt").error), "2");
  EXPECT_EQ(described(files->open_for_reading(here + "/curve.txt/curve.txt").error), "3");
  EXPECT_EQ(described(files->create(here + "/curve.txt/curve-out.txt").error), "3");
}

TEST_F(PosixRun, WorkingDirectoryRemovedIsAMissingInput) {
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(folder.path() / "gone");

  EXPECT_EQ(convert_here(host_run), "missing");
  EXPECT_TRUE(host_run.run.commas.empty());
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Files dated before 1980 or after 2107 are files like any other.
TEST_F(PosixRun, FileDatedOutsideTheOldCalendarConverts) {
  for (const std::time_t when : {std::time_t{31536000 + 86400 * 40}, std::time_t{5'680'000'000}}) {
    folder.write("curve.txt", "a,b");
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "curve.txt", times, 0), 0);

    EXPECT_EQ(convert_here(), "done 1 2") << "dated " << when;
    EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
  }
}

// --- Links between the output and the input ---

TEST_F(PosixRun, OutputLinkedToTheInputIsRefusedAndTheInputKept) {
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    folder.write("curve.txt", "1,2,3");
    fs::remove("curve-out.txt");
    if (symbolic) {
      fs::create_symlink("curve.txt", "curve-out.txt");
    } else {
      fs::create_hard_link("curve.txt", "curve-out.txt");
    }
    HostRun linked;

    EXPECT_EQ(convert_here(linked), "failed 32");
    EXPECT_EQ(folder.read("curve.txt"), bytes_of("1,2,3"));
    expect_commas_end_at(linked.run, 0);
  }
}

// A pipe takes no lock, so only the run's knowledge of what it reads keeps
// it from feeding its own output back into its input. Without it the run
// never ends, waiting for input only its own output could give: the child
// is given a deadline.
TEST_F(PosixRun, OutputLinkedToAPipeInputIsRefused) {
  ASSERT_EQ(::mkfifo("curve.txt", 0600), 0);
  fs::create_symlink("curve.txt", "curve-out.txt");

  const std::string outcome = in_child_process([] { return convert_here(); });

  EXPECT_EQ(outcome, "failed 32");
}

// --- Pipes without their other end ---
// Neither open may wait for the pipe's other end: a stop reaches a run only
// between its reads and writes.

// The run is under way once it has made its new output beside curve-out.txt.
bool run_waits_for_its_input() {
  return wait_until([] { return fs::exists(beside); });
}

TEST_F(PosixRun, InputPipeNobodyWritesYetIsWaitedForThenReadToItsEnd) {
  ASSERT_EQ(::mkfifo("curve.txt", 0600), 0);
  bool waited = false;
  std::thread writer_who_comes_later([&] {
    waited = run_waits_for_its_input();
    PipeWriter input("curve.txt");
    input.write("a,");
    input.write("b");
  });

  // An open that waits for a writer holds the run until the writer gives up
  // waiting for the output and comes all the same.
  const std::string outcome = convert_here();
  writer_who_comes_later.join();

  EXPECT_TRUE(waited) << "the run's open waited for a writer";
  EXPECT_EQ(outcome, "done 1 2");
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
}

TEST_F(PosixRun, InputPipeNobodyWritesStopsTheRunWhenAsked) {
  ASSERT_EQ(::mkfifo("curve.txt", 0600), 0);

  const std::string outcome = in_child_process([] {
    std::stop_source stop;
    HostRun here;
    std::string said;
    std::thread run([&] { said = ending_of(here.run.run(stop.get_token())); });
    const bool under_way = run_waits_for_its_input();
    stop.request_stop();
    run.join();
    return under_way ? said : "never under way, then " + said;
  });

  EXPECT_EQ(outcome, "stopped");
}

// Linux refuses at once a pipe's open for writing without waiting when no
// reader has it open: the host's own ENXIO, which the box shows as
// "I/O error 6.".
TEST_F(PosixRun, OutputPipeNobodyReadsIsRefusedAtOnce) {
  folder.write("curve.txt", "a,b");
  ASSERT_EQ(::mkfifo("curve-out.txt", 0600), 0);

  EXPECT_EQ(in_child_process([] { return convert_here(); }), "failed 6 unlisted");
  EXPECT_EQ(folder.read("curve.txt"), bytes_of("a,b"));
}

// --- Locks of other processes ---

struct LockCase {
  const char* name;
  const char* locked_file;
  short type;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedByAnotherProcess : public PosixRun, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockedByAnotherProcess, IsASharingViolationAndChangesNothing) {
  folder.write("curve.txt", "a,b");
  folder.write("curve-out.txt", "someone else's");
  if (!folder.exists(GetParam().locked_file)) folder.write(GetParam().locked_file, "its own");
  const std::vector<std::string> names = folder.names();
  LockInAnotherProcess other(GetParam().locked_file, GetParam().type);
  ASSERT_TRUE(other.held());

  EXPECT_EQ(convert_here(host_run), "failed 32");
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("someone else's"));
  EXPECT_EQ(folder.names(), names);
  expect_commas_end_at(host_run.run, 0);
}

INSTANTIATE_TEST_SUITE_P(Locks, LockedByAnotherProcess,
                         ::testing::Values(LockCase{"OutputBeingWritten", "curve-out.txt", F_WRLCK},
                                           LockCase{"OutputBeingRead", "curve-out.txt", F_RDLCK},
                                           LockCase{"InputBeingWritten", "curve.txt", F_WRLCK},
                                           // Another run's new output, still being written:
                                           // no leftover to remove.
                                           LockCase{"NewOutputOfAnotherRun", beside, F_RDLCK}),
                         [](const auto& test) { return std::string(test.param.name); });

// Two writers can only mix their bytes in a regular file; a device such as
// /dev/null serves any number of runs at once.
TEST_F(PosixRun, OutputDeviceInUseElsewhereStillTakesTheBytes) {
  folder.write("curve.txt", "a,b");
  fs::create_symlink("/dev/null", "curve-out.txt");
  LockInAnotherProcess other("/dev/null", F_WRLCK);
  ASSERT_TRUE(other.held());

  EXPECT_EQ(convert_here(host_run), "done 1 2");
}

// A pipe or a terminal keeps no data to flush: the host says so, and the
// output is written as to any other device.
TEST_F(PosixRun, OutputsThatKeepNoDataNeedNoFlush) {
  folder.write("curve.txt", "a,b");
  {
    SCOPED_TRACE("a named pipe");
    ASSERT_EQ(::mkfifo("curve-out.txt", 0600), 0);
    // There before the run's open, which finds its reader; the reading ends
    // at the run's close (or at its deadline).
    const int fd = ::open("curve-out.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string read;
    std::thread reader([&] {
      read = read_all(fd);
      ::close(fd);
    });
    const std::string outcome = convert_here();
    reader.join();
    EXPECT_EQ(outcome, "done 1 2");
    EXPECT_EQ(read, "a\r\nb");
    fs::remove("curve-out.txt");
  }
  {
    SCOPED_TRACE("a terminal");
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    fs::create_symlink(::ptsname(terminal), "curve-out.txt");
    EXPECT_EQ(convert_here(), "done 1 2");
    ::close(terminal);
  }
}

TEST_F(PosixRun, InputBeingReadByAnotherProcessStillConverts) {
  folder.write("curve.txt", "a,b");
  LockInAnotherProcess other("curve.txt", F_RDLCK);
  ASSERT_TRUE(other.held());

  EXPECT_EQ(convert_here(), "done 1 2");
}

// --- Rights ---

struct RightsCase {
  const char* name;
  fs::perms folder;
  fs::perms input;
  bool output_exists;
  std::string outcome;
};
void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class WithoutRights : public PosixRun, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(WithoutRights, IsAccessDeniedAndChangesNothing) {
  const RightsCase& rights = GetParam();
  folder.write("curve.txt", "a,b");
  if (rights.output_exists) {
    folder.write("curve-out.txt", "read-only");
    fs::permissions("curve-out.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions("curve.txt", rights.input);
  fs::permissions(folder.path(), rights.folder);

  const std::string outcome = as_unprivileged_user([] { return convert_here(); });

  fs::permissions(folder.path(), fs::perms::owner_all);
  EXPECT_EQ(outcome, rights.outcome);
  if (rights.output_exists) {
    EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("read-only"));
  } else {
    EXPECT_FALSE(folder.exists("curve-out.txt"));
  }
}

constexpr fs::perms readable =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms open_folder = fs::perms::all;
constexpr fs::perms read_only_folder =
    readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

INSTANTIATE_TEST_SUITE_P(Rights, WithoutRights,
                         ::testing::Values(RightsCase{"FolderNotWritable", read_only_folder,
                                                      readable, false, "failed 5"},
                                           RightsCase{"OutputReadOnly", open_folder, readable, true,
                                                      "failed 5"},
                                           RightsCase{"InputUnreadable", open_folder,
                                                      fs::perms::none, false, "failed 5"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The existing output may not be written by this user, and so it is not
// replaced either: the kernel's own answer to an open for writing says so.
TEST_F(PosixRun, ImmutableOutputIsAccessDeniedAndKept) {
  folder.write("curve.txt", "a,b");
  folder.write("curve-out.txt", "kept");
  const int fd = ::open("curve-out.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!set) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a file immutable here (needs root and a file system with "
                    "chattr +i): "
                 << std::strerror(errno);
  }

  const std::string outcome = convert_here();
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);

  EXPECT_EQ(outcome, "failed 5");
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("kept"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}));
}

// Where the folder takes no new file, a curve-out.txt the user may write is
// still written: in place, as the one file there is.
TEST_F(PosixRun, FolderTakingNoNewFileHasTheOutputWrittenInPlace) {
  folder.write("curve.txt", "a,b");
  folder.write("curve-out.txt", "a longer earlier result");
  fs::permissions("curve-out.txt", fs::perms::all);
  struct stat before {};
  ASSERT_EQ(::stat("curve-out.txt", &before), 0);
  fs::permissions(folder.path(), read_only_folder);

  const std::string outcome = as_unprivileged_user([] { return convert_here(); });

  fs::permissions(folder.path(), fs::perms::owner_all);
  EXPECT_EQ(outcome, "done 1 2");
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
  struct stat after {};
  ASSERT_EQ(::stat("curve-out.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced in a folder that takes no new file";
}

// --- What curve-out.txt was: replaced by the new output, never written ---

struct OutputBefore {
  const char* name;
  std::function<void()> make;
  // Beside curve.txt and curve-out.txt afterwards, with what each holds.
  std::vector<std::pair<std::string, std::string>> others;
};
void PrintTo(const OutputBefore& c, std::ostream* os) { *os << c.name; }

class WhateverCurveOutTxtWas : public PosixRun,
                               public ::testing::WithParamInterface<OutputBefore> {};

// A link is never followed: whatever it led to (curve.txt itself, through a
// mirror the program cannot see through) keeps its bytes.
TEST_P(WhateverCurveOutTxtWas, IsReplacedByTheWholeConversion) {
  folder.write("curve.txt", "a,b");
  GetParam().make();

  EXPECT_EQ(convert_here(), "done 1 2");

  EXPECT_FALSE(fs::is_symlink("curve-out.txt"));
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
  std::vector<std::string> names{"curve-out.txt", "curve.txt"};
  for (const auto& [other, holds] : GetParam().others) {
    names.push_back(other);
    EXPECT_EQ(folder.read(other), bytes_of(holds)) << other;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder.names(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Before, WhateverCurveOutTxtWas,
    ::testing::Values(
        OutputBefore{"Nothing", [] {}, {}},
        OutputBefore{
            "ALongerFile", [] { std::ofstream("curve-out.txt") << std::string(100000, 'z'); }, {}},
        OutputBefore{"ALinkToAnotherFile",
                     [] {
                       std::ofstream("elsewhere.txt") << "kept";
                       fs::create_symlink("elsewhere.txt", "curve-out.txt");
                     },
                     {{"elsewhere.txt", "kept"}}},
        OutputBefore{"ALinkToNothing", [] { fs::create_symlink("nowhere", "curve-out.txt"); }, {}},
        OutputBefore{"AHardLinkOfAnotherFile",
                     [] {
                       std::ofstream("other.txt") << "kept";
                       fs::create_hard_link("other.txt", "curve-out.txt");
                     },
                     {{"other.txt", "kept"}}},
        OutputBefore{"ALeftoverOfAKilledRun",
                     [] {
                       std::ofstream(beside) << "half a run";
                       std::ofstream("curve-out.txt") << "the run before";
                     },
                     {}},
        OutputBefore{"AWholeNewFileBesideTheOutput",
                     [] {
                       std::ofstream(beside_whole) << "a run cut at its rename";
                       std::ofstream("curve-out.txt") << "the run before";
                     },
                     {}}),
    [](const auto& test) { return std::string(test.param.name); });

// What a power cut in exFAT's rename over the old output can leave: the
// old one's entry removed, the new one's not yet renamed. Start then finds
// no curve-out.txt and the whole new file under its second name, the only
// whole output there is, and puts it in place before anything else; a run
// that fails after that has it as its curve-out.txt before Start.
TEST_F(PosixRun, AWholeNewFileWithNoOutputBecomesTheOutput) {
  folder.write("curve.txt", "a,b");
  folder.write(beside_whole, "a run cut at its rename");
  const auto files = make_host_file_system();

  auto output = files->create("curve-out.txt");
  ASSERT_FALSE(output.error) << described(output.error);
  output.file.reset();  // failed before its flush: its new file goes

  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a run cut at its rename"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}));
}

// The first name says nothing of how much of it the storage holds: a new
// file under it is removed, output or none.
TEST_F(PosixRun, AnUnfinishedNewFileWithNoOutputIsRemoved) {
  folder.write("curve.txt", "a,b");
  folder.write(beside, "half a run");
  const auto files = make_host_file_system();

  auto output = files->create("curve-out.txt");
  ASSERT_FALSE(output.error) << described(output.error);
  output.file.reset();

  EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve.txt"}));
}

// What the user set on the old output holds for the new one.
TEST_F(PosixRun, TheOldOutputsModeOwnerAndGroupGoToTheNewOne) {
  folder.write("curve.txt", "a,b");
  folder.write("curve-out.txt", "old");
  ASSERT_EQ(::chmod("curve-out.txt", 0604), 0);
  const bool as_root = ::geteuid() == 0;
  constexpr ::uid_t someone = 4321;
  constexpr ::gid_t their_group = 1234;
  if (as_root) {
    ASSERT_EQ(::chown("curve-out.txt", someone, their_group), 0);
  }

  EXPECT_EQ(convert_here(), "done 1 2");

  struct stat now {};
  ASSERT_EQ(::stat("curve-out.txt", &now), 0);
  EXPECT_EQ(now.st_mode & 07777, 0604u);
  if (as_root) {
    EXPECT_EQ(now.st_uid, someone);
    EXPECT_EQ(now.st_gid, their_group);
  }
}

// --- Pipes: input that arrives while the run goes on ---

struct OutputTakenAway {
  const char* name;
  std::function<void()> take_away;
  const char* fed_after;  // input that still comes once it is gone
  const char* left;       // what the new output's name holds afterwards; null: nothing
};
void PrintTo(const OutputTakenAway& c, std::ostream* os) { *os << c.name; }

class OutputGoneDuringTheRun : public PosixRun,
                               public ::testing::WithParamInterface<OutputTakenAway> {};

// The new output is held open for the whole run, so taking its name away
// fails no open: the run must notice, must not report success for bytes
// that went to a file nobody can see, and must not put it under the
// output's name. A file someone else put under its name is theirs.
TEST_P(OutputGoneDuringTheRun, IsFileNotFound) {
  ASSERT_EQ(::mkfifo("curve.txt", 0600), 0);
  std::thread feeder([&] {
    PipeWriter input("curve.txt");
    input.write("1,2,");
    if (!wait_until([] { return size_or_zero(beside) == 6; })) return;
    GetParam().take_away();
    // The run trusts the name it saw for a time slice; what comes after
    // that is caught before it is written.
    std::this_thread::sleep_for(2 * TextOutput::name_trusted_for);
    input.write(GetParam().fed_after);
  });

  const std::string outcome = convert_here(host_run);
  feeder.join();

  EXPECT_EQ(outcome, "failed 2");
  expect_commas_end_at(host_run.run, 2);
  EXPECT_FALSE(folder.exists("curve-out.txt"));
  if (GetParam().left == nullptr) {
    EXPECT_FALSE(folder.exists(beside));
  } else {
    EXPECT_EQ(folder.read(beside), bytes_of(GetParam().left));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputGoneDuringTheRun,
                         ::testing::Values(OutputTakenAway{"Deleted", [] { fs::remove(beside); },
                                                           "3,4", nullptr},
                                           OutputTakenAway{"DeletedAfterTheLastByte",
                                                           [] { fs::remove(beside); }, "", nullptr},
                                           OutputTakenAway{"Replaced",
                                                           [] {
                                                             std::ofstream("newer.txt")
                                                                 << "someone else's";
                                                             fs::rename("newer.txt", beside);
                                                           },
                                                           "3,4", "someone else's"}),
                         [](const auto& test) { return std::string(test.param.name); });

// A second copy of the program on the same folder while the first is still
// waiting for its input: refused, and the first one's bytes stay its own.
TEST_F(PosixRun, SecondCopyAtOnceIsRefusedWithoutMixingBytes) {
  ASSERT_EQ(::mkfifo("curve.txt", 0600), 0);
  int first_report[2];
  ASSERT_EQ(::pipe2(first_report, O_CLOEXEC), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    ::close(first_report[0]);
    const std::string said = convert_here();
    (void)!::write(first_report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(first_report[1]);

  PipeWriter input("curve.txt");
  ASSERT_TRUE(input.opened());
  input.write("1,2,");
  ASSERT_TRUE(wait_until([] { return size_or_zero(beside) == 6; }));

  // In a child of its own: were it let in, it would wait for this very
  // thread's input forever.
  const std::string second = in_child_process([] {
    HostRun second_run;
    const std::string outcome = convert_here(second_run);
    return second_run.run.commas.empty() ? outcome : outcome + " after counts";
  });
  EXPECT_EQ(second, "failed 32");

  input.write("3");
  input.close();
  EXPECT_EQ(read_all(first_report[0]), "done 2 3");
  ::close(first_report[0]);
  wait_for_child(first);
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("1\r\n2\r\n3"));
}

// --- Another program at the output's name while the run writes ---

struct NameTaken {
  const char* name;
  const char* before;  // curve-out.txt at Start; null: none
  std::function<void()> take;
};
void PrintTo(const NameTaken& c, std::ostream* os) { *os << c.name; }

class OutputNameTakenDuringTheRun : public PosixRun,
                                    public ::testing::WithParamInterface<NameTaken> {};

// Another program (or another run, through another mount of the folder)
// put its own file at curve-out.txt, or changed the old one in place, while
// the run wrote: what it put there stays, and this run is the one in the
// way.
TEST_P(OutputNameTakenDuringTheRun, IsASharingViolationAndKeepsTheirFile) {
  ASSERT_EQ(::mkfifo("curve.txt", 0600), 0);
  if (GetParam().before != nullptr) folder.write("curve-out.txt", GetParam().before);
  std::vector<std::uint8_t> theirs;
  std::thread feeder([&] {
    PipeWriter input("curve.txt");
    input.write("1,2,");
    if (!wait_until([] { return size_or_zero(beside) == 6; })) return;
    GetParam().take();
    theirs = folder.read("curve-out.txt");
    input.write("3");
  });

  const std::string outcome = convert_here();
  feeder.join();

  EXPECT_EQ(outcome, "failed 32");
  EXPECT_EQ(folder.read("curve-out.txt"), theirs);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OutputNameTakenDuringTheRun,
    ::testing::Values(NameTaken{"MadeWhereNoneWas", nullptr,
                                [] { std::ofstream("curve-out.txt") << "someone else's"; }},
                      NameTaken{"ReplacedByAnotherFile", "old",
                                [] {
                                  std::ofstream("newer.txt") << "someone else's";
                                  fs::rename("newer.txt", "curve-out.txt");
                                }},
                      NameTaken{"EditedInPlace", "old",
                                [] { std::ofstream("curve-out.txt", std::ios::app) << ",more"; }}),
    [](const auto& test) { return std::string(test.param.name); });

// --- The input changed by another program during the run ---

struct InputChange {
  const char* name;
  std::function<void()> change;
  std::string outcome;
};
void PrintTo(const InputChange& c, std::ostream* os) { *os << c.name; }

class InputChangedDuringTheRun : public PosixRun,
                                 public ::testing::WithParamInterface<InputChange> {};

// Changed as the run's second read begins, with the first block (of two) read: a
// cut input ends short of its size at open, and what the run has is no
// whole input; a grown one is converted to its new end.
TEST_P(InputChangedDuringTheRun, EndsAsTheTableSays) {
  folder.write("curve.txt", std::string(700 * 1024, ','));
  folder.write("curve-out.txt", "old");
  test_support::FaultyFileSystem files(*host_run.files);
  files.on_read = [&](int nth) {
    if (nth == 2) GetParam().change();
  };
  RecordedRun run(files);

  EXPECT_EQ(ending_of(run.run()), GetParam().outcome);
  if (GetParam().outcome.starts_with("failed")) {
    EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("old"));
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangedDuringTheRun,
    ::testing::Values(
        InputChange{"CutShort", [] { fs::resize_file("curve.txt", 1000); }, "failed 32"},
        InputChange{"Grown", [] { std::ofstream("curve.txt", std::ios::app) << "x,y"; },
                    "done " + std::to_string(700 * 1024 + 1) + " 2"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace comma2crlf
