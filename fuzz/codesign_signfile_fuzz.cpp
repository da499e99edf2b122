// Feeds arbitrary file contents to the signed-file reader (ELF programs, shell
// scripts, XML documents: kind, signed length, signature part, timestamp and
// object name) and to the ELF section walk over the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonCrypt/CodeSign/CElfFile_SectionData.h"
#include "CommonCrypt/CodeSign/CSignFile.h"

namespace
{
// The bytes as a file without touching the disk: its path and descriptor.
class MemoryFile
{
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_descriptor(memfd_create("signfile", 0))
    {
        if (m_descriptor >= 0 && write(m_descriptor, data, size) != static_cast<ssize_t>(size))
        {
            close(m_descriptor);
            m_descriptor = -1;
        }
    }
    ~MemoryFile()
    {
        if (m_descriptor >= 0)
        {
            close(m_descriptor);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return m_descriptor >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_descriptor); }

private:
    int m_descriptor;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> image(data, data + size);
    for (const char* name : {"__timestamp", "__objname", ".shstrtab"})
    {
        long status = 0;
        CElfFile_SectionData section(status, image.data(), image.size(), name);
        unsigned char bytes[8] = {};
        if (status == 0 && section.Get(bytes, sizeof(bytes)) == 0)
        {
            (void)section.Set(bytes, sizeof(bytes));
        }
    }

    const MemoryFile file(data, size);
    if (!file.ok())
    {
        return 0;
    }
    CSignFile signedFile;
    if (signedFile.Open(file.path().c_str()) != 0)
    {
        return 0;
    }
    const unsigned char* signedPart = nullptr;
    unsigned int length = 0;
    (void)signedFile.GetBinary(signedPart, length);
    CCodeSignTlv block;
    (void)signedFile.GetTlv(block);
    (void)block.IsValid();
    unsigned long timestamp = 0;
    (void)signedFile.GetTimestamp(timestamp);
    std::string name;
    (void)signedFile.GetObjname(name);
    (void)signedFile.SetTimestamp(timestamp + 1);
    (void)signedFile.SetObjname(name + "x");
    return 0;
}
