/*
 * Gives tests a uniquely named scratch directory, removed with its contents on destruction, and
 * helpers that read and write whole files as raw bytes.
 */
#include "quenra/testing/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quenra::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenra-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error-code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quenra::testing
