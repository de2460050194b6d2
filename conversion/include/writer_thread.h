#pragma once

#include <functional>
#include <thread>

namespace comma2crlf {

// How a run starts the thread that writes its output: as std::thread starts
// it, which raises std::system_error when the host has no thread to give.
using StartThread = std::function<std::thread(std::function<void()>)>;
std::thread start_std_thread(std::function<void()> body);

}  // namespace comma2crlf
