// Feeds arbitrary bytes to the INI reader as a file and looks sections up in
// what it read. Every input must be read without a crash.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Foundation/Conversion/CIniFile.h"

namespace
{

const std::string& iniPath()
{
    static const std::string path = []
    {
        char pattern[] = "/tmp/fuzz-ini-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        return std::string(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(iniPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
    {
        return 0;
    }
    const bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written)
    {
        return 0;
    }
    CIniFile ini;
    ini.LoadFile(iniPath());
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
