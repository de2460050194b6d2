#include "click_dispatch.h"

#include <new>

#include "failure_text.h"
#include "io_failure.h"

namespace comma2crlf {

void dispatch_click(Form1Presenter& presenter, WindowBinding& window) {
  try {
    presenter.Button1Click();
  } catch (const std::bad_alloc&) {
    window.show_failure(with_full_stop(host_out_of_memory().message));
  }
}

}  // namespace comma2crlf
