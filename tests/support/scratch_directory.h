#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace comma2crlf::test_support {

// A fresh directory that becomes the process's working directory for the
// life of the object, and is removed with everything in it afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::filesystem::path& path() const noexcept { return path_; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void write(const std::string& name, const std::string& bytes) const;
  std::vector<std::uint8_t> read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Every name in the directory, in order: what a run left beside its
  // files shows here.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

std::vector<std::uint8_t> bytes_of(const std::string& text);

}  // namespace comma2crlf::test_support
