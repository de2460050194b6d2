#pragma once

#include "form1_presenter.h"
#include "window_binding.h"

namespace comma2crlf {

// Hands a click on Start to the presenter, as both windows' dispatch of the
// click does; the one place where a failure that leaves the click is caught,
// because neither toolkit lets an exception through its own dispatch (Qt's
// signals and slots, user32's frames around a window procedure). The only
// such failure is a run that gets no memory for its buffers: it is shown in
// the failure box as the host's own out-of-memory code.
void dispatch_click(Form1Presenter& presenter, WindowBinding& window);

}  // namespace comma2crlf
