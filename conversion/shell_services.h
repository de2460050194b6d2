#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace comma2crlf {

// How far a run has got through its input.
struct InputProgress {
  // Input bytes read and converted so far, the end-of-file mark included
  // once it is reached.
  std::uint64_t consumed = 0;
  // The input's size when the run opened it; none for a pipe or a device.
  std::optional<std::uint64_t> size;
};

// What the conversion run needs from the window it runs in. Texts are UTF-8;
// a line break inside a message is a single '\n'.
class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // The window's title becomes the text and is shown at once, although the
  // run holds the window's thread.
  virtual void set_title(const std::string& text) = 0;

  // A modal box with the text and a single Yes button; returns once the user
  // has dismissed it, however.
  virtual void show_confirmation(const std::string& text) = 0;

  // How far the run has read: once with nothing consumed when the input is
  // open, then as the run goes, at most every ProgressPacer::interval. A
  // window that shows no progress ignores it.
  virtual void show_progress(const InputProgress& progress) { (void)progress; }
};

}  // namespace comma2crlf
