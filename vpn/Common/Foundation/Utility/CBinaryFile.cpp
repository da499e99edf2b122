/*
 * Reads a whole file into memory and replaces a file's content. Read measures the file by seeking,
 * checks the size against the limit and only then allocates; Write checks its arguments and leaves
 * the work to CReplacementFile, turning its failures into one code.
 */
#include "Common/Foundation/Utility/CBinaryFile.h"

#include <climits>
#include <fstream>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CReplacementFile.h"
#include "StatusCodes.h"

long CBinaryFile::Read(std::string path, unsigned char*& data, unsigned& length)
{
    if (path.empty())
    {
        VQC_LOG_RETURN_CODE('E', "Read", GLOBAL_ERROR_BAD_PARAMETER, nullptr, "tstrFile empty");
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
    {
        VQC_LOG_RETURN_CODE('E', "Read", GLOBAL_ERROR_BAD_HANDLE, nullptr, "file.is_open");
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    const std::streampos start = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg() - start;
    file.seekg(start);
    if (!file || size < 0)
    {
        VQC_LOG_RETURN_CODE('E', "Read", GLOBAL_ERROR_BAD_HANDLE, nullptr, "file.tellg");
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    const auto fileSize = static_cast<unsigned long long>(size);
    // Capped because length is narrower than the file size: a 5 GiB file reports UINT_MAX. Sizes
    // that pass the check below are at most 104857600 and fit exactly.
    length = fileSize > UINT_MAX ? UINT_MAX : static_cast<unsigned>(fileSize);
    if (fileSize > sm_maxFileSize)
    {
        VQC_LOG_DEBUG('E', "File size exceeds the limit allowed.");
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    // Owned here until the read has succeeded, so the failure return frees it. An empty file gives
    // a non-null buffer of length 0, which the caller still frees with delete[].
    auto bytes = std::make_unique<unsigned char[]>(length);
    if (!file.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(length)))
    {
        VQC_LOG_RETURN_CODE('E', "Read", GLOBAL_ERROR_BAD_HANDLE, nullptr, "file.read");
        data = nullptr;
        length = 0;
        return GLOBAL_ERROR_BAD_HANDLE;
    }
    data = bytes.release();
    return 0;
}

long CBinaryFile::Write(std::string path, const unsigned char* data, unsigned length)
{
    if (path.empty() || (data == nullptr && length != 0))
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    return CReplacementFile::ReplaceContents(path, data, length) == 0 ? 0 : GLOBAL_ERROR_BAD_HANDLE;
}
