#include "conversion_run.h"

#include <string_view>

#include "comma_ledger.h"
#include "text_file.h"
#include "write_behind.h"

namespace comma2crlf {
namespace {

constexpr std::string_view input_name = "curve.txt";
constexpr std::string_view output_name = "curve-out.txt";

// How long the run waits on a slow input, or on a full ring, before it
// tells the observer where the output stands again.
constexpr std::chrono::milliseconds patience{30};

// How step 5 ended: at the end of the input, at a failure, or at a stop.
struct ConvertedAll {
  IoError failure;
  bool stopped = false;
};

// Step 5: the input through the kernel into the output, which the writer
// finishes at the end. Sets the counts of what the output holds; returns the
// failure that stopped it, if any.
ConvertedAll convert_all(TextInput& source, TextOutput sink, const ConvertKernel& kernel,
                         const StartThread& start_writer, RunObserver& observer,
                         const std::stop_token& stop, Counts& counts) {
  // Source and kernel on this thread; the sink, to its finish, on the
  // writer's: the blocks overlap.
  WriteBehind writer(std::move(sink), TextInput::block_size, start_writer);
  CommaLedger ledger;
  // The observer hears of what the sink's host has accepted as it stands
  // whenever the run passes by; how often anyone is shown it is not the
  // run's affair.
  const auto tell_commas = [&] {
    observer.commas_written(ledger.accepted(writer.progress()).commas);
  };
  InputProgress read{0, source.size_at_open()};
  IoError read_failure;
  for (;;) {
    // A stopped run leaves the writer to its destructor, which drops the
    // blocks not yet written and closes the output unfinished.
    if (stop.stop_requested()) return {{}, true};
    const std::optional<WriteBehind::Slot> slot = writer.wait_for_vacant_slot(patience);
    if (!slot) {
      if (writer.failure()) break;
      tell_commas();
      continue;
    }
    const TextInput::Block block = source.next(slot->block, patience);
    if (block.error) {
      read_failure = block.error;
      break;
    }
    if (block.waiting) {
      // Nothing to read for a while: the writer catches up, so that what
      // came in before the pause is told as written however the threads are
      // scheduled; a slow output is told piece by piece meanwhile.
      while (!writer.wait_until_caught_up(patience)) {
        if (stop.stop_requested()) return {{}, true};
        tell_commas();
      }
      tell_commas();
      continue;
    }
    if (block.bytes.empty()) break;

    const Converted converted = kernel.convert(block.bytes, slot->converted);
    // A block that begins with the end-of-file mark has nothing to write.
    if (converted.produced != 0) {
      ledger.record(block.bytes.first(converted.consumed), converted.produced, converted.commas);
      writer.hand_over(converted.produced);
    }
    read.consumed += converted.consumed;
    observer.input_read(read);
    tell_commas();
    // The text ends at an end-of-file mark; what follows it is never read.
    if (converted.reached_end_mark) break;
  }
  // Whatever stopped the reading, what was read before it is written first.
  // Only a whole input's output is finished: only bytes the storage holds
  // may be counted as done, so a stick pulled, or a volume found full at
  // writeback, shows here and not after the summary.
  writer.input_ended(!read_failure);
  while (!writer.wait_until_stopped(patience)) tell_commas();
  // Counted as the commas are: what the output holds, not what was read.
  counts = ledger.accepted(writer.progress());
  if (IoError failed = writer.failure()) return {failed};
  return {read_failure};
}

}  // namespace

ConversionRun::ConversionRun(FileSystem& files, RunObserver& observer, const ConvertKernel& kernel,
                             StartThread start_writer, TextOutput::Clock clock)
    : files_(files),
      observer_(observer),
      kernel_(kernel),
      start_writer_(std::move(start_writer)),
      clock_(std::move(clock)) {}

RunOutcome ConversionRun::run(std::stop_token stop) {
  // 1. Where we are; counting starts from nothing.
  const std::string working_directory = files_.current_directory();
  // The separator goes in even after a root directory: "//curve.txt" names
  // the same file, and the rule stays one rule.
  const auto in_working_directory = [&](std::string_view name) {
    return working_directory + files_.path_separator() + std::string(name);
  };
  const std::string input_path = in_working_directory(input_name);
  const std::string output_path = in_working_directory(output_name);
  Counts counts;
  const auto failed = [&](const IoError& error) { return Failed{error, counts}; };

  // 2. No input: touch nothing on disk.
  if (!files_.file_exists(input_path)) return InputMissing{};

  // 3. Open the input: the source.
  Opened<InputFile> opened = files_.open_for_reading(input_path);
  if (opened.error) return failed(opened.error);
  TextInput source(std::move(opened.file));
  if (stop.stop_requested()) return Stopped{};
  observer_.input_read({0, source.size_at_open()});

  // 4. Create the output empty: the sink.
  Opened<OutputFile> created = files_.create(output_path);
  if (created.error) return failed(created.error);
  TextOutput sink(std::move(created.file), clock_);

  // 5. Convert to the end of the input.
  const ConvertedAll converted =
      convert_all(source, std::move(sink), kernel_, start_writer_, observer_, stop, counts);
  if (converted.stopped) return Stopped{};
  if (converted.failure) return failed(converted.failure);

  // 6 and 7. The summary and the end: the caller's.
  return Done{counts};
}

}  // namespace comma2crlf
