// comma2crlf.exe: starts the one window and serves its messages until it is
// gone. Nothing is taken from the command line.
#include <windows.h>

#include "file_system.h"
#include "main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const auto files = comma2crlf::make_host_file_system();
  comma2crlf::win32::TForm1 Form1(instance, *files);
  Form1.show(show);
  return comma2crlf::win32::run_message_loop(Form1);
}
