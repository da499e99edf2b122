/*
 * Checks reading and writing of whole files on real files in the fixture's folder, then the file
 * utility that returns the same content as a string or a vector. The binary reader allocates the
 * buffer, and the caller frees it with delete[]. Results are zero or an error code, and several
 * failures are also looked up in the captured log.
 */
#include "Common/Foundation/Utility/CBinaryFile.h"

#include <unistd.h>

#include "Common/Foundation/Utility/FileUtility.h"
#include "StatusCodes.h"
#include "SysUtilsTestSupport.h"

namespace
{

using sysutils_test::SysUtilsTest;
using CBinaryFileTest = SysUtilsTest;

TEST_F(CBinaryFileTest, WriteThenReadRoundTrips)
{
    // Zero bytes, 0xFF and a line feed would show up any text conversion or any stop at a
    // terminator.
    const unsigned char bytes[] = {0, 1, 2, 0xFF, '\n', 0};
    const std::string file = path("data.bin");
    ASSERT_EQ(CBinaryFile::Write(file, bytes, sizeof(bytes)), 0);

    unsigned char* data = nullptr;
    unsigned length = 0;
    ASSERT_EQ(CBinaryFile::Read(file, data, length), 0);
    ASSERT_EQ(length, sizeof(bytes));
    EXPECT_EQ(std::vector<unsigned char>(data, data + length), std::vector<unsigned char>(bytes, bytes + 6));
    delete[] data;

    // Null data is accepted with a length of zero and empties the file; with a length of 1 it is a
    // bad parameter, as the next test shows.
    ASSERT_EQ(CBinaryFile::Write(file, nullptr, 0), 0);
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"data.bin"});
}

TEST_F(CBinaryFileTest, BadArguments)
{
    unsigned char* data = nullptr;
    unsigned length = 0;
    EXPECT_EQ(CBinaryFile::Read("", data, length), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_TRUE(logged('E', "tstrFile empty"));
    EXPECT_EQ(CBinaryFile::Read(path("missing"), data, length), GLOBAL_ERROR_BAD_HANDLE);
    EXPECT_TRUE(logged('E', "file.is_open"));
    EXPECT_EQ(data, nullptr);

    const unsigned char byte = 1;
    EXPECT_EQ(CBinaryFile::Write("", &byte, 1), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CBinaryFile::Write(path("x"), nullptr, 1), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(CBinaryFile::Write(path("no-folder/x"), &byte, 1), GLOBAL_ERROR_BAD_HANDLE);
}

TEST_F(CBinaryFileTest, SizeLimitIsOneHundredMebibytes)
{
    const std::string file = path("sparse");
    write("sparse", "");
    // Extending by truncate writes no data, so a file of 100 * 1024 * 1024 = 104857600 bytes is
    // quick to make. This size is still accepted.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(CBinaryFile::sm_maxFileSize)), 0);

    unsigned char* data = nullptr;
    unsigned length = 0;
    ASSERT_EQ(CBinaryFile::Read(file, data, length), 0);
    EXPECT_EQ(length, 104857600u);
    EXPECT_NE(data, nullptr);
    delete[] data;

    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(CBinaryFile::sm_maxFileSize + 1)), 0);
    // Pointing at a local byte shows that a refused read leaves the caller's pointer alone. The
    // length is set all the same, to 104857601, so a length above zero does not mean that there is
    // data.
    unsigned char marker = 0;
    data = &marker;
    EXPECT_EQ(CBinaryFile::Read(file, data, length), GLOBAL_ERROR_BAD_HANDLE);
    EXPECT_EQ(length, 104857601u);
    EXPECT_EQ(data, &marker);
    EXPECT_TRUE(logged('E', "File size exceeds the limit allowed."));
}

TEST_F(CBinaryFileTest, FileUtilityReadsWholeFiles)
{
    // The length is given because the string would otherwise end at the embedded zero, after "a".
    const std::string file = write("text", std::string("a\0b\n", 4));
    long result = -1;
    EXPECT_EQ(FileUtility(file).readString(result), std::string("a\0b\n", 4));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FileUtility(file).readBytes(result), (std::vector<unsigned char>{'a', 0, 'b', '\n'}));

    EXPECT_EQ(FileUtility(path("missing")).readString(result), "");
    // An empty file would also read as an empty string, so only the result tells a missing file
    // apart.
    EXPECT_EQ(result, GLOBAL_ERROR_UNKNOWN);
    EXPECT_TRUE(FileUtility(path("missing")).readBytes(result).empty());
    EXPECT_EQ(result, GLOBAL_ERROR_UNKNOWN);
}

TEST(FileUtilityExtension, TextAfterTheLastDotInLowerCase)
{
    // Only the last dot counts, so "archive.tar.GZ" gives "gz". A leading dot counts too, and a
    // name with no dot, or with nothing after it, has no extension.
    const std::pair<std::string, std::string> cases[] = {
        {"profile.XML", "xml"}, {"archive.tar.GZ", "gz"}, {"noext", ""}, {"trailing.", ""}, {".hidden", "hidden"},
    };
    for (const auto& [name, extension] : cases)
    {
        EXPECT_EQ(FileUtility::getFileExtension(name), extension) << name;
    }
}

} // namespace
