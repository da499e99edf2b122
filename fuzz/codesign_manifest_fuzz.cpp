// Feeds arbitrary file contents to the installed-components manifest reader and
// queries what it loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"

// Copies the input into an anonymous in-memory file, because the reader takes a path, then looks
// up each loaded entry by its name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int descriptor = memfd_create("manifest", 0);
    if (descriptor < 0)
    {
        return 0;
    }
    if (write(descriptor, data, size) == static_cast<ssize_t>(size))
    {
        // The path resolves through the open descriptor, so close must come later; opening it
        // starts at offset 0, although the write moved the descriptor's own offset.
        CInstalledManifestInfo manifest("/proc/self/fd/" + std::to_string(descriptor));
        for (const auto& [name, version] : manifest.GetInstalledEntries())
        {
            (void)manifest.GetInstalledType(name);
            (void)manifest.GetInstalledVersion(name);
        }
    }
    close(descriptor);
    return 0;
}
