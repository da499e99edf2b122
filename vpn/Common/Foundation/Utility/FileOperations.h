#pragma once

#include <string>

// Tests, copies and moves of files and directories. Each operation logs what went
// wrong itself, so callers mostly test the result.

// True when path names a regular file. A stat failure other than "no such file" is logged.
bool fileExists(const std::string& path);

// True when path names a directory. A stat failure other than "no such file" is logged.
bool directoryExists(const std::string& path);

// True when path names a regular file that is not empty and has the owner-read bit.
// A stat failure is logged as by fileExists; an empty or unreadable file logs a warning.
bool fileIsReadable(const std::string& path);

// Deletes the file: 0, the error number on failure, EINVAL for a null path.
int unlink_file(const char* path);

// Creates every missing directory of an absolute path (mode 0777 before the umask).
// False for a null, empty or relative path, or when a prefix is not a directory.
bool MakeSureDirectoryPathExists(const char* path);

// Copies source to target through a temporary file in the target's folder, which
// is renamed into place only once the copy is complete. With failIfExists an
// existing target is refused and left unchanged; otherwise it is replaced.
bool FileCopy(const std::string& source, const std::string& target, bool failIfExists);

// Copies source to target (creating the target's folder), gives the copy the mode
// (-1: keep the mode of an existing target) and the owner root, and removes the
// source when removeSource is set.
bool FileMove(const std::string& source, const std::string& target, int mode, bool removeSource);
