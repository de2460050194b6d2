#pragma once

#include <vector>

namespace comma2crlf::qt {

// File descriptors held from the start for the failure box alone. The box
// that says "Too many open files." comes when the process has none left,
// and Qt needs a few to show one: without them it is a black, empty window
// that never answers. Each one is /dev/null, opened anew.
class DescriptorReserve {
 public:
  explicit DescriptorReserve(int count);
  ~DescriptorReserve();
  DescriptorReserve(const DescriptorReserve&) = delete;
  DescriptorReserve& operator=(const DescriptorReserve&) = delete;

  // Lets them go for as long as it lives, then takes back as many as the
  // process has free again.
  class LetGo {
   public:
    explicit LetGo(DescriptorReserve& reserve) : reserve_(reserve) { reserve_.let_go(); }
    ~LetGo() { reserve_.take_back(); }
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;

   private:
    DescriptorReserve& reserve_;
  };

  // How many it holds now.
  int held() const noexcept { return static_cast<int>(held_.size()); }

 private:
  void let_go() noexcept;
  void take_back() noexcept;

  int count_;
  std::vector<int> held_;
};

}  // namespace comma2crlf::qt
