/*
 * Runs the click and turns an escaping std::bad_alloc into a failure box; other exceptions pass
 * through.
 */
#include "click_dispatch.h"

#include <new>

#include "failure_text.h"

namespace comma2crlf {

void dispatch_click(Form1Presenter& presenter, WindowBinding& window) {
  try {
    presenter.Button1Click();
  } catch (const std::bad_alloc&) {
    window.show_failure(failure_box_text(host_out_of_memory()));
  }
}

}  // namespace comma2crlf
