#pragma once

#include <string>

namespace comma2crlf {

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
};

}  // namespace comma2crlf
