/*
 * Unpacks a gzip file into an executable target without exposing a partly written one. Decompress
 * opens the source, has Inflate stream it in 64 KiB pieces into a temporary file beside the
 * target, and renames that file over the target once everything has succeeded. On failure the
 * temporary file is removed and an existing target stays as it was.
 */
#include "Api/Posture/GzipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Api/Posture/CLibZ.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned kChunk = 64 * 1024;

// write may take fewer bytes than offered, so the loop advances by what was taken; a call
// interrupted by a signal is repeated. A result of 0 counts as failure, which keeps the loop from
// spinning.
bool WriteAll(int descriptor, const unsigned char* data, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t written = write(descriptor, data, length);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Inflates every gzip member of source into the descriptor; false on a read,
// format or write error, or a stream that ends early.
bool Inflate(int sourceDescriptor, int targetDescriptor)
{
    const CLibZ& zlib = CLibZ::Get();
    // Zeroed so that zlib uses its default allocators and starts with no input.
    z_stream stream{};
    // inflateInit2 as zlib's header spells it out; 16 asks for a gzip wrapper.
    if (zlib.inflateInit2_(&stream, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
    {
        return false;
    }
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> out(kChunk);
    int result = Z_OK;
    bool ok = true;
    bool sawInput = false;
    while (ok)
    {
        const ssize_t got = read(sourceDescriptor, in.data(), in.size());
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got < 0)
        {
            ok = false;
            break;
        }
        if (got == 0)
        {
            break;
        }
        sawInput = true;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(got);
        while (ok && stream.avail_in > 0)
        {
            // A gzip file may hold several members in a row. Input left after one has ended is
            // taken as the start of the next, so trailing bytes that are not gzip data fail the
            // whole file.
            if (result == Z_STREAM_END)
            {
                // Another member follows.
                ok = zlib.inflateReset(&stream) == Z_OK;
            }
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            result = zlib.inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
            {
                ok = false;
                break;
            }
            // avail_out is the room left over: with 65000 of 65536 bytes still free, 536 are
            // written.
            ok = ok && WriteAll(targetDescriptor, out.data(), out.size() - stream.avail_out);
            if (result == Z_OK && stream.avail_out != 0 && stream.avail_in == 0)
            {
                break;
            }
        }
    }
    zlib.inflateEnd(&stream);
    // A file cut off inside a member leaves the last result at Z_OK, and an empty file has no
    // input at all; both are refused.
    return ok && sawInput && result == Z_STREAM_END;
}
} // namespace

long GzipFile::Decompress(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty())
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    const int sourceDescriptor = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (sourceDescriptor < 0)
    {
        VQC_LOG_RETURN_CODE('E', "open", errno, nullptr, "%s", source.c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // Beside the target, and so in the same directory, which lets rename replace it in one step.
    std::string temporary = target + ".XXXXXX";
    const int targetDescriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (targetDescriptor < 0)
    {
        VQC_LOG_RETURN_CODE('E', "mkostemp", errno, nullptr, "%s", temporary.c_str());
        close(sourceDescriptor);
        return GLOBAL_ERROR_UNEXPECTED;
    }
    bool ok = Inflate(sourceDescriptor, targetDescriptor);
    close(sourceDescriptor);
    // mkostemp creates the file for its owner alone, hence the explicit mode. The calls stand
    // before "&& ok" so that the descriptor is closed even after a failure, and an error reported
    // at close still counts.
    ok = fchmod(targetDescriptor, 0755) == 0 && ok;
    ok = close(targetDescriptor) == 0 && ok;
    if (!ok)
    {
        VQC_LOG_DEBUG('E', "%s is not a complete gzip file or could not be written out.", source.c_str());
        unlink(temporary.c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "rename", errno, nullptr, "%s", target.c_str());
        unlink(temporary.c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    return 0;
}
