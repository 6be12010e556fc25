// The clean-up that CDurableFile and WriteOutputFile share on POSIX
// (DurableFile_posix.cpp and OutputFile_posix.cpp only): a file that a
// writer holds is locked for as long as it is open, so a temporary file that
// no live process holds is one a killed run left behind.
#pragma once

#include <string>
#include <vector>

// The names of strFolder's entries ("." and ".." among them); none when it
// cannot be read.
std::vector<std::string> EntriesOf(const std::string& strFolder);

// Locks hFile for as long as it is open; false when another process holds it.
bool LockWhileOpen(int hFile);

// Opens strPath and locks it when it is a plain file that no live process
// holds; -1 otherwise.
int OpenIfAbandoned(const std::string& strPath);

// Removes the plain temporary files (".<name>.XXXXXX") of the file strName
// in strFolder that a killed process left behind; files in use stay.
void RemoveLeftTemporaries(const std::string& strFolder, const std::string& strName);

// Syncs the folder's entries (a rename in it). A failure is not reported:
// it cannot undo a rename that is done.
void SyncFolder(const std::string& strFolder);
