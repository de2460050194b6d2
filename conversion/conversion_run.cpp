#include "conversion_run.h"

#include "progress_pacer.h"
#include "run_buffers.h"
#include "text_file.h"
#include "texts.h"

namespace comma2crlf {
namespace {

// How long a slow input (a pipe) may keep the run waiting before the title
// is brought up to date.
constexpr std::chrono::milliseconds patience{30};

}  // namespace

ConversionRun::ConversionRun(FileSystem& files, ShellServices& shell, TitlePacer::Clock clock,
                             const ConvertKernel& kernel)
    : files_(files), shell_(shell), clock_(std::move(clock)), kernel_(kernel) {}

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
  if (const IoError failure = convert_all(source, sink, title, progress, outcome)) return failed(failure);
  title.exact(outcome.commas);

  // 6. The summary.
  shell_.show_confirmation(texts::summary(outcome.commas, outcome.characters));

  // 7. The end: the caller's.
  outcome.end = RunEnd::summary_shown;
  return outcome;
}

IoError ConversionRun::convert_all(TextInput& source, TextOutput& sink, TitlePacer& title,
                                   ProgressPacer& progress, RunOutcome& counts) const {
  // Source, kernel, sink, block by block; the title counts the commas the
  // sink's host accepted.
  const RunBuffers buffers(TextInput::block_size);
  std::uint64_t consumed = 0;
  for (;;) {
    const TextInput::Block block = source.next(buffers.block(), patience);
    if (block.error) return block.error;
    if (block.waiting) {
      title.progress(counts.commas);
      continue;
    }
    if (block.bytes.empty()) break;

    const Converted done = kernel_.convert(block.bytes, buffers.converted());
    const Accepted accepted = sink.take({block.bytes.first(done.consumed),
                                         {buffers.converted(), done.produced},
                                         done.commas});
    counts.commas += accepted.commas;
    if (accepted.error) return accepted.error;
    counts.characters += done.consumed - done.commas;
    consumed += done.consumed;
    title.progress(counts.commas);
    progress.progress(consumed);
    // The text ends at an end-of-file mark; what follows it is never read.
    if (done.reached_end_mark) break;
  }
  // Only bytes the storage holds may be counted as done: a stick pulled, or
  // a volume found full at writeback, shows here and not after the summary.
  return sink.finish();
}

}  // namespace comma2crlf
