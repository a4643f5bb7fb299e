#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it,
// and whole-file reads and writes for the tests that look at files in it.
#include <filesystem>
#include <string>

namespace quenra::testing {

class TempDir {
 public:
  TempDir();  // throws std::runtime_error when no directory can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's bytes, making its parent directories first.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quenra::testing
