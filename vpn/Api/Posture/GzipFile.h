#pragma once

#include <string>

// Decompresses a gzip file in process (zlib): the result is written beside the
// target under a temporary name and renamed into place only when the whole
// stream decompressed, so a failure leaves no partial target. The source stays.
class GzipFile
{
public:
    // 0; GLOBAL_ERROR_BAD_PARAMETER for empty paths; GLOBAL_ERROR_UNEXPECTED when
    // the source cannot be read or is not a complete gzip stream, or the target
    // cannot be written (each logged).
    [[nodiscard]] static long Decompress(const std::string& source, const std::string& target);
};
