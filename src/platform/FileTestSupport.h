// Test support (header only, never part of the library): a fresh temporary
// folder per test, and a file's bytes read and written exactly, for tests
// that compare files byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace zelbrun_test {

// A new, empty folder under the system's temporary folder; removed with all
// it holds when the object dies, also where a test took its permissions away.
class CTempFolder {
 public:
  CTempFolder() {
#if defined(_WIN32)
    std::random_device random;
    for (int i = 0; i < 100 && m_path.empty(); ++i) {
      std::filesystem::path path =
          std::filesystem::temp_directory_path() / ("zelbrun-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(path, error)) m_path = path;
    }
#else
    std::string strTemplate =
        (std::filesystem::temp_directory_path() / "zelbrun-test-XXXXXX").string();
    if (::mkdtemp(strTemplate.data()) != nullptr) m_path = strTemplate;
#endif
  }
  ~CTempFolder() {
    if (m_path.empty()) return;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
      }
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view strBytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

}  // namespace zelbrun_test
