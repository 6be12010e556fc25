/*
 * Asks the system afresh on each call, keeping no state, and hands the process over with execv.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/ProgramImage.h"

std::string OwnExecutablePath() {
  std::vector<char> vecBuffer(256);
  for (;;) {
    const ssize_t nLength = readlink("/proc/self/exe", vecBuffer.data(), vecBuffer.size());
    if (nLength < 0) return {};
    // readlink cuts silently and adds no NUL, so a full buffer is ambiguous: 256 bytes in 256
    // means another try with 512.
    if (static_cast<std::size_t>(nLength) < vecBuffer.size()) {
      return std::string(vecBuffer.data(), static_cast<std::size_t>(nLength));
    }
    vecBuffer.resize(vecBuffer.size() * 2);  // possibly cut: try again, larger
  }
}

bool IsExecutableFile(const std::string& strPath) {
  struct stat info {};
  return stat(strPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(strPath.c_str(), X_OK) == 0;
}

int ReplaceProcessImage(const std::string& strPath, char* const* argv) {
  execv(strPath.c_str(), argv);
  return errno;
}
