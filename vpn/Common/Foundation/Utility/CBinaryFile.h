#pragma once

#include <string>

// Whole-file reads and writes of raw bytes.
class CBinaryFile
{
public:
    // The largest file Read accepts: 100 MiB.
    static constexpr unsigned long long sm_maxFileSize = 104857600ULL;

    // Reads the whole file into a new[] buffer that the caller owns and
    // its size into length: 0; GLOBAL_ERROR_BAD_PARAMETER for an empty path;
    // GLOBAL_ERROR_BAD_HANDLE when the file cannot be opened or read, or is larger
    // than sm_maxFileSize (length then holds the size and data is unchanged).
    [[nodiscard]] static long Read(std::string path, unsigned char*& data, unsigned& length);

    // Replaces the file's content with the bytes, never leaving it half-written: 0;
    // GLOBAL_ERROR_BAD_PARAMETER for an empty path or missing data; GLOBAL_ERROR_BAD_HANDLE
    // when the file cannot be written. Nothing is logged.
    [[nodiscard]] static long Write(std::string path, const unsigned char* data, unsigned length);
};
