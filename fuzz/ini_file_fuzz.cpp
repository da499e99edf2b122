// Feeds arbitrary bytes to the INI reader as a file and looks sections up in
// what it read. Every input must be read without a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/Foundation/Conversion/CIniFile.h"

namespace
{

// The reader opens files by path: the input goes to an anonymous in-memory file,
// opened through /proc, so no run leaves a file behind.
int inputFile()
{
    static const int fd = ::memfd_create("fuzz-ini", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = inputFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size != 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
    {
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CIniFile ini;
    ini.LoadFile(path);
    CIniSection section;
    std::string value;
    if (ini.FindFirstSectionWithAttribute("Path", section))
    {
        section.GetValue("Path", value);
    }
    ini.FindSectionWithAVP("Default", "1", section);
    ini.GetSection("Profile0", section);
    return 0;
}
