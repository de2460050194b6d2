// Writes the kernel answers with a signal besides the error: to a pipe whose
// reader has gone (SIGPIPE), past the file-size limit (SIGXFSZ). Both keep
// their default action here, which ends the process: a test that gets to
// its checks saw the error instead, as a failure of the write.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "file_system.h"
#include "support/scratch_directory.h"

namespace comma2crlf {
namespace {

using test_support::ScratchDirectory;

// The signal's default action for the life of the object.
class DefaultAction {
 public:
  explicit DefaultAction(int signal) : signal_(signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal_, &fallback, &before_);
  }
  ~DefaultAction() { ::sigaction(signal_, &before_, nullptr); }
  DefaultAction(const DefaultAction&) = delete;
  DefaultAction& operator=(const DefaultAction&) = delete;

 private:
  int signal_;
  struct sigaction before_ {};
};

// Neither held back any longer on this thread nor waiting to be delivered.
void expect_let_through_and_not_pending(int signal) {
  sigset_t held;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &held);
  EXPECT_FALSE(::sigismember(&held, signal)) << "still held back";
  sigset_t pending;
  ::sigpending(&pending);
  EXPECT_FALSE(::sigismember(&pending, signal)) << "left pending";
}

TEST(WriteSignals, PipeWhoseReaderWentIsAFailureOfTheWrite) {
  const DefaultAction kills(SIGPIPE);
  ScratchDirectory folder;
  const std::filesystem::path fifo = folder.path() / "curve-out.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader first, so that opening for writing does not wait.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto files = make_host_file_system();
  const Opened<OutputFile> output = files->create(fifo.string());
  ASSERT_FALSE(output.error) << output.error.code;
  ::close(reader);

  const std::vector<std::uint8_t> bytes(1000, 'x');
  const WriteResult written = output.file->write(bytes);

  EXPECT_EQ(written.accepted, 0u);
  EXPECT_EQ(written.error.code, 32);  // EPIPE, as the host numbers it
  EXPECT_FALSE(written.error.listed);
  expect_let_through_and_not_pending(SIGPIPE);
}

TEST(WriteSignals, BeyondTheFileSizeLimitIsAFailureAfterWhatFitted) {
  const DefaultAction kills(SIGXFSZ);
  ScratchDirectory folder;
  const auto files = make_host_file_system();
  const Opened<OutputFile> output = files->create((folder.path() / "curve-out.txt").string());
  ASSERT_FALSE(output.error) << output.error.code;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const struct rlimit small { 1000, before.rlim_max };
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  const std::vector<std::uint8_t> bytes(3000, 'x');
  const WriteResult written = output.file->write(bytes);
  ::setrlimit(RLIMIT_FSIZE, &before);

  EXPECT_EQ(written.accepted, 1000u);
  EXPECT_EQ(written.error.code, 27);  // EFBIG
  EXPECT_FALSE(written.error.listed);
  // In the new output beside curve-out.txt, until it is closed.
  EXPECT_EQ(std::filesystem::file_size(folder.path() / ".curve-out.txt.comma2crlf-new"), 1000u);
  expect_let_through_and_not_pending(SIGXFSZ);
}

}  // namespace
}  // namespace comma2crlf
