#include "conversion_run.h"

#include "block_memory.h"
#include "convert_block.h"
#include "texts.h"

namespace comma2crlf {

ConversionRun::ConversionRun(FileSystem& files, ShellServices& shell, TitlePacer::Clock clock)
    : files_(files), shell_(shell), clock_(std::move(clock)) {}

RunEnd ConversionRun::run() {
  // 1. Where we are; counting starts from nothing.
  working_directory_ = files_.current_directory();
  commas_ = 0;
  characters_ = 0;
  const std::string input_path = in_working_directory(texts::input_name);
  const std::string output_path = in_working_directory(texts::output_name);

  // 2. No input: say so and end, touching nothing on disk.
  if (!files_.file_exists(input_path)) {
    shell_.show_confirmation(std::string(texts::input_missing));
    return RunEnd::input_missing;
  }

  // 3. Open the input (an input left open by a failed run is let go first).
  input_.reset();
  input_ = std::make_unique<TextInput>(files_, input_path);

  // 4. Create the output empty.
  TextOutput output(files_, output_path);

  // 5. Convert to the end of the input.
  convert_all(output);

  // 6. The summary.
  shell_.show_confirmation(texts::summary(commas_, characters_));

  // 7. The end.
  return RunEnd::summary_shown;
}

std::string ConversionRun::in_working_directory(std::string_view name) const {
  // The separator goes in even after a root directory: "//curve.txt" names
  // the same file, and the rule stays one rule.
  return working_directory_ + files_.path_separator() + std::string(name);
}

void ConversionRun::convert_all(TextOutput& output) {
  TitlePacer title(shell_, clock_);
  const BlockMemory memory(3 * TextInput::block_size + convert_slack);
  const std::span<std::uint8_t> read_into = memory.bytes().first(TextInput::block_size);
  std::uint8_t* const converted = memory.bytes().subspan(TextInput::block_size).data();
  for (;;) {
    const TextInput::Block block = input_->next(read_into, patience);
    if (block.error) fail(title, block.error);
    if (block.waiting) {
      title.progress(commas_);
      continue;
    }
    if (block.bytes.empty()) break;

    const Converted done = convert_block(block.bytes, converted);
    if (done.produced != 0) {
      const WriteResult written = output.write({converted, done.produced});
      if (written.error) {
        commas_ += commas_begun_within(block.bytes.first(done.consumed), written.accepted);
        fail(title, written.error);
      }
    }
    commas_ += done.commas;
    characters_ += done.consumed - done.commas;
    title.progress(commas_);
    // The text ends at an end-of-file mark; what follows it is never read.
    if (done.reached_end_mark) break;
  }
  // Only bytes the storage holds may be counted as done: a stick pulled, or
  // a volume found full at writeback, shows here and not after the summary.
  if (const IoError finished = output.finish()) fail(title, finished);
  title.exact(commas_);
}

void ConversionRun::fail(TitlePacer& title, const IoError& error) {
  title.exact(commas_);
  throw EInOutError(error);
}

}  // namespace comma2crlf
