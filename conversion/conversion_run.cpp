#include "conversion_run.h"

#include "progress_pacer.h"
#include "text_file.h"
#include "texts.h"
#include "write_behind.h"

namespace comma2crlf {
namespace {

// How long a slow input (a pipe) may keep the run waiting before the title
// is brought up to date.
constexpr std::chrono::milliseconds patience{30};

}  // namespace

ConversionRun::ConversionRun(FileSystem& files, ShellServices& shell, TitlePacer::Clock clock,
                             const ConvertKernel& kernel, WriteBehind::StartThread start_writer)
    : files_(files),
      shell_(shell),
      clock_(std::move(clock)),
      kernel_(kernel),
      start_writer_(std::move(start_writer)) {}

RunOutcome ConversionRun::run() {
  // 1. Where we are; counting starts from nothing.
  const std::string working_directory = files_.current_directory();
  // The separator goes in even after a root directory: "//curve.txt" names
  // the same file, and the rule stays one rule.
  const auto in_working_directory = [&](std::string_view name) {
    return working_directory + files_.path_separator() + std::string(name);
  };
  const std::string input_path = in_working_directory(texts::input_name);
  const std::string output_path = in_working_directory(texts::output_name);
  RunOutcome outcome;
  TitlePacer title(shell_, clock_);
  const auto failed = [&](const IoError& error) {
    title.exact(outcome.commas);
    outcome.end = RunEnd::failed;
    outcome.failure.emplace(error);
    return outcome;
  };

  // 2. No input: say so, touching nothing on disk.
  if (!files_.file_exists(input_path)) {
    shell_.show_confirmation(std::string(texts::input_missing));
    return outcome;
  }

  // 3. Open the input: the source.
  Opened<InputFile> opened = files_.open_for_reading(input_path);
  if (opened.error) return failed(opened.error);
  TextInput source(std::move(opened.file));
  ProgressPacer progress(shell_, clock_, source.size_at_open());

  // 4. Create the output empty: the sink.
  Opened<OutputFile> created = files_.create(output_path);
  if (created.error) return failed(created.error);
  TextOutput sink(std::move(created.file));

  // 5. Convert to the end of the input.
  if (const IoError failure = convert_all(source, sink, title, progress, outcome))
    return failed(failure);
  title.exact(outcome.commas);

  // 6. The summary.
  shell_.show_confirmation(texts::summary(outcome.commas, outcome.characters));

  // 7. The end: the caller's.
  outcome.end = RunEnd::summary_shown;
  return outcome;
}

IoError ConversionRun::convert_all(TextInput& source, TextOutput& sink, TitlePacer& title,
                                   ProgressPacer& progress, RunOutcome& counts) const {
  // Source and kernel on this thread, the sink on the writer's: the blocks
  // overlap. The title counts the commas the sink's host accepted.
  WriteBehind writer(sink, TextInput::block_size, start_writer_);
  // When the title is due for a new count, the run lets the writer catch
  // up first, so the count shown is current however the threads are
  // scheduled; meanwhile a slow output still moves it, piece by piece.
  const auto bring_title_up_to_date = [&] {
    while (!writer.settled(patience)) title.progress(writer.commas_accepted());
    title.progress(writer.commas_accepted());
  };
  std::uint64_t commas_handed = 0;
  std::uint64_t consumed = 0;
  IoError read_failure;
  for (;;) {
    const std::optional<WriteBehind::Slot> slot = writer.vacant(patience);
    if (!slot) {
      if (writer.failure()) break;
      title.progress(writer.commas_accepted());
      continue;
    }
    const TextInput::Block block = source.next(slot->block, patience);
    if (block.error) {
      read_failure = block.error;
      break;
    }
    if (block.waiting) {
      bring_title_up_to_date();
      continue;
    }
    if (block.bytes.empty()) break;

    const Converted done = kernel_.convert(block.bytes, slot->converted);
    // A block that begins with the end-of-file mark has nothing to write.
    if (done.produced != 0)
      writer.hand_over(block.bytes.first(done.consumed), done.produced, done.commas);
    consumed += done.consumed;
    progress.progress(consumed);
    commas_handed += done.commas;
    if (commas_handed != title.shown() && title.due()) bring_title_up_to_date();
    // The text ends at an end-of-file mark; what follows it is never read.
    if (done.reached_end_mark) break;
  }
  // Whatever stopped the reading, what was read before it is written first:
  // the output is the conversion of the input up to the failure.
  bring_title_up_to_date();
  counts.commas = writer.commas_accepted();
  // Counted as the commas are: what the output holds, not what was read.
  counts.characters = writer.characters_accepted();
  if (IoError failed = writer.failure()) return failed;
  if (read_failure) return read_failure;
  // Only bytes the storage holds may be counted as done: a stick pulled, or
  // a volume found full at writeback, shows here and not after the summary.
  return sink.finish();
}

}  // namespace comma2crlf
