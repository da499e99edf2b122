// Feeds arbitrary bytes to the .mo catalogue reader as an installed catalogue
// file and looks a few ids up in it. Every input must be either read or
// refused (English text back), never read out of bounds.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/i18n/GettextReader.h"

namespace
{

// A temporary directory for the catalogue, removed at exit. Its name is kept in
// a plain array, which outlives every exit handler.
const char* catalogueRoot()
{
    static char root[] = "/tmp/fuzz-mo-XXXXXX";
    static const bool made = []
    {
        if (::mkdtemp(root) == nullptr)
        {
            return false;
        }
        ::mkdir((std::string(root) + "/xx").c_str(), 0700);
        ::mkdir((std::string(root) + "/xx/LC_MESSAGES").c_str(), 0700);
        std::atexit([] { std::filesystem::remove_all(root); });
        return true;
    }();
    return made ? root : nullptr;
}

// Written aside and renamed into place, so that a catalogue still mapped from
// the previous input is never changed under the reader.
bool installCatalogue(const std::uint8_t* data, std::size_t size)
{
    if (catalogueRoot() == nullptr)
    {
        return false;
    }
    const std::string folder = std::string(catalogueRoot()) + "/xx/LC_MESSAGES/";
    const std::string staged = folder + "Fuzz.mo.new";
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        return false;
    }
    const bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return written && std::rename(staged.c_str(), (folder + "Fuzz.mo").c_str()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t magic = 0;
    GettextReader::check_ver_magic(data, size, &magic);
    if (!installCatalogue(data, size))
    {
        return 0;
    }
    GettextReader::bindtextdomain("Fuzz", catalogueRoot());
    GettextReader::textdomain("Fuzz");
    for (const char* id : {"", "Connect", "zzzz"})
    {
        GettextReader::vqc_dcngettext("Fuzz", id, "plural", 1, GettextReader::kCategoryMessages, "xx");
    }
    GettextReader::getCharset();
    return 0;
}
