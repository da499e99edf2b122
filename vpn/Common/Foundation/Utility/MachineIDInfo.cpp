/*
 * Reads the serial number from the DMI entry in sysfs with a single successful read, logging
 * denied access and a missing entry differently.
 */
#include "Common/Foundation/Utility/MachineIDInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
const char kSerialPath[] = "/sys/devices/virtual/dmi/id/product_serial";
} // namespace

bool MachineIDInfo::GetMachineID(std::string& serial)
{
    // Cleared first, so every failure return leaves it empty.
    serial.clear();
    const int fd = ::open(kSerialPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == EACCES)
        {
            VQC_LOG_DEBUG('E', "Unable to get serial number from DMI. Access denied.");
        }
        else if (errno == ENOENT)
        {
            VQC_LOG_DEBUG('E', "Serial number is not availabe in DMI");
        }
        return false;
    }
    // Zero-filled and read one byte short, so even 255 bytes read end in a NUL.
    char buffer[256] = {};
    ssize_t count;
    do
    {
        // A read interrupted by a signal before any data arrived is repeated.
        count = ::read(fd, buffer, sizeof(buffer) - 1);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    if (count <= 0)
    {
        return false;
    }
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n')
    {
        text.pop_back();
    }
    serial = text;
    return true;
}
