#pragma once

#include <cstddef>
#include <string>

// The new content of a file, written to a temporary file in the same folder and
// renamed over the target only when complete, so that a failed or interrupted
// write never leaves the target half-written. The temporary file takes the mode
// and owner of an existing target; a symbolic link is written through.
// Errors are errno values; nothing is logged.
class CReplacementFile
{
public:
    CReplacementFile() = default;
    // Removes the temporary file unless Commit succeeded.
    ~CReplacementFile();
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    // Creates the temporary file for target: 0 or the error number.
    int Open(const std::string& target);
    // Appends bytes to the temporary file: 0 or the error number.
    int Write(const void* data, size_t size);
    // Flushes the temporary file to disk and renames it over the target: 0 or the error number.
    int Commit();

    // Replaces target's content with the bytes in one step: 0 or the error number.
    static int ReplaceContents(const std::string& target, const void* data, size_t size);

private:
    void Discard();

    int m_fd = -1;
    std::string m_target;
    std::string m_tempPath;
};
