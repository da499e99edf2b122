// In-process gzip inflation in a program that is not linked with zlib: the
// library is opened by the first inflation, not at start-up, and the result is
// the same as with zlib linked in.

#include "Api/Posture/GzipFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// gzip -n of "zlib opens late\n".
const std::vector<unsigned char> kGzip = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0xab, 0xca,
                                          0xc9, 0x4c, 0x52, 0xc8, 0x2f, 0x48, 0xcd, 0x2b, 0x56, 0xc8, 0x49, 0x2c,
                                          0x49, 0xe5, 0x02, 0x00, 0x3d, 0x88, 0x93, 0xdc, 0x10, 0x00, 0x00, 0x00};

bool zlibLoaded()
{
    void* handle = dlopen("libz.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
    {
        dlclose(handle);
    }
    return handle != nullptr;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GzipFileTest, FirstInflationOpensZlibThenEachFileInflatesOrIsRefused)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gzipfile-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, std::size_t length)
    {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(kGzip.data()), length);
        return (dir / name).string();
    };
    const std::string whole = write("whole.gz", kGzip.size());
    const std::string cut = write("cut.gz", kGzip.size() - 6);

    ASSERT_FALSE(zlibLoaded());
    EXPECT_EQ(GzipFile::Decompress(whole, (dir / "whole").string()), 0);
    EXPECT_TRUE(zlibLoaded());
    EXPECT_EQ(readFile(dir / "whole"), "zlib opens late\n");

    // A stream that ends early leaves no output behind.
    EXPECT_NE(GzipFile::Decompress(cut, (dir / "cut").string()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "cut"));
    std::filesystem::remove_all(dir);
}
} // namespace
