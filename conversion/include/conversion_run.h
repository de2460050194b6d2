#pragma once

#include <stop_token>
#include <variant>

#include "convert_kernels.h"
#include "counts.h"
#include "file_system.h"
#include "io_failure.h"
#include "run_observer.h"
#include "text_file.h"
#include "writer_thread.h"

namespace comma2crlf {

// How a run ended, as a value: nothing leaves run() as an exception but the
// allocator's, when the run gets no memory for its buffers (the dispatch of
// the click shows it, see click_dispatch.h).

// There was no input file: nothing on disk was touched.
struct InputMissing {};

// The storage holds the whole output under its name.
struct Done {
  Counts counts;
};

// A failure stopped the run. The output holds exactly the converted bytes
// of the input read before the failure (as far as the host accepted them:
// where the storage itself failed, what it kept); the counts are those of
// what it holds, as CommaLedger::accepted() counts them. A new run may
// follow and starts afresh.
struct Failed {
  IoError failure;
  Counts counts;
};

// The run was asked to stop (the user closed the window) and did, before
// its end: the output is left as a failure leaves it, and never finished.
struct Stopped {};

using RunOutcome = std::variant<InputMissing, Done, Failed, Stopped>;

// What one press of Start does: converts curve.txt of the working directory
// into curve-out.txt beside it, every comma becoming CR LF, telling
// `observer` how far it has got, and says how it ended. Showing any of it,
// and what comes after it (the end of the program, or the failure box and
// waiting for Start again), is the caller's.
//
// A run keeps nothing for the next: the input is let go however the run
// ended, so that a user who fixes curve.txt after a failure can save it.
class ConversionRun {
 public:
  // `kernel` converts the blocks: the fastest this processor runs, unless a
  // test or the benchmark forces one. `start_writer` starts the writer's
  // thread: std::thread, unless a test plays a host with no thread to give.
  // `clock` paces the looks at the output's name (TextOutput): the steady
  // clock, unless a test moves it by hand.
  ConversionRun(FileSystem& files, RunObserver& observer,
                const ConvertKernel& kernel = best_convert_kernel(),
                StartThread start_writer = start_std_thread,
                TextOutput::Clock clock = std::chrono::steady_clock::now);

  // `stop` is looked at before each block and at each wait for the input
  // or the output, so that a stop takes effect within a block's time (or
  // `patience`), whatever the input: a pipe nobody writes to, /dev/zero.
  RunOutcome run(std::stop_token stop = {});

 private:
  FileSystem& files_;
  RunObserver& observer_;
  const ConvertKernel& kernel_;
  StartThread start_writer_;
  TextOutput::Clock clock_;
};

}  // namespace comma2crlf
