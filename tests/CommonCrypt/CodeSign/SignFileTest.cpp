// Signed shell scripts and XML documents: the length, timestamp and object-name
// fields, the signature part behind the signed bytes, and writing a block.

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CommonCrypt/CodeSign/CSignFile.h"
#include "StatusCodes.h"
#include "TempFolder.h"
#include "TestSigner.h"

namespace
{
using codesign_test::Bytes;

const std::string_view kMarker = CCodeSignTlv::ms_Cookie;

// Asks for the size with a null buffer first, then fills a buffer of exactly that size. The second
// call is checked with EXPECT because ASSERT can only be used in a function that returns void.
Bytes serialize(const CCodeSignTlv& block)
{
    unsigned int length = 0;
    static_cast<void>(block.GetCodeSignTlv(nullptr, length));
    Bytes bytes(length);
    EXPECT_EQ(block.GetCodeSignTlv(bytes.data(), length), 0);
    return bytes;
}

std::string text(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

class SignFileTest : public testing::Test
{
protected:
    // Generating an RSA key is slow, so one signer serves the whole suite. The tests only read it,
    // which keeps them independent of each other.
    static void SetUpTestSuite() { sm_signer = new codesign_test::Signer(codesign_test::Signer::WithFreshKey()); }
    static void TearDownTestSuite()
    {
        delete sm_signer;
        sm_signer = nullptr;
    }

    // Each call overwrites the same file name, so a loop over cases leaves only the latest
    // contents on disk.
    long open(const std::string& contents, CSignFile& file) const
    {
        return file.Open(m_folder.write("file", contents).c_str());
    }
    std::string signedScript(const std::string& body) const
    {
        return codesign_test::SignScript(codesign_test::UnsignedScript(body), {*sm_signer, 1700000000, "tool.sh"});
    }
    std::string signedXml() const
    {
        return codesign_test::SignXml(codesign_test::UnsignedXml("<Profile/>"), {*sm_signer, 1700000000, "p.xml"});
    }

    // GoogleTest builds a new fixture object for each test, so each test gets an empty folder of
    // its own.
    codesign_test::TempFolder m_folder;
    static codesign_test::Signer* sm_signer;
};
codesign_test::Signer* SignFileTest::sm_signer = nullptr;

TEST_F(SignFileTest, UnsignedScriptGetsItsLengthAndWritesTheBlockBehindIt)
{
    std::string script = codesign_test::UnsignedScript("exit 0\n");
    // Pads the script with a trailing comment line of '#' to 1233 characters; the line feed makes
    // it 1234, which is 0x4d2, a length whose hexadecimal form is easy to look for below.
    script.resize(1234 - 1, '#');
    script += '\n';
    CSignFile file;
    ASSERT_EQ(open(script, file), 0);
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(file.GetBinary(data, length), 0);
    EXPECT_EQ(length, 1234u);
    // UnsignedScript leaves the field at 0x00000000, so finding 0x000004d2 here shows that Open
    // itself has entered the file size, before any block is set or written.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(data), length).find("BASH_BASE_SIZE=0x000004d2\n"),
              std::string::npos);

    CCodeSignTlv block;
    // These bytes are no real certificate. The test only needs a block that can be written and
    // read back unchanged.
    const unsigned char cert[3] = {0x30, 0x01, 0x00};
    ASSERT_EQ(block.SetCert(cert, 3), 0);
    ASSERT_EQ(file.SetTlv(block), 0);
    ASSERT_EQ(file.Write(m_folder.path("signed").c_str()), 0);
    const std::string written = m_folder.read("signed");
    ASSERT_EQ(written.size(), 1234 + serialize(block).size());
    EXPECT_EQ(written.substr(1234), text(serialize(block)));
    EXPECT_NE(written.find("BASH_BASE_SIZE=0x000004d2\n"), std::string::npos);
    // A second write must give the same bytes. If the first had appended the block to the loaded
    // contents, this file would carry it twice.
    ASSERT_EQ(file.Write(m_folder.path("again").c_str()), 0);
    EXPECT_EQ(m_folder.read("again"), written) << "writing does not change the object";

    // The file on disk is now longer than 1234 bytes, so the reader has to take the signed length
    // from the field and not from the file size. The block then starts right behind it.
    CSignFile reread;
    ASSERT_EQ(reread.Open(m_folder.path("signed").c_str()), 0);
    ASSERT_EQ(reread.GetBinary(data, length), 0);
    EXPECT_EQ(length, 1234u);
    CCodeSignTlv readBlock;
    ASSERT_EQ(reread.GetTlv(readBlock), 0);
    EXPECT_EQ(serialize(readBlock), serialize(block));
}

TEST_F(SignFileTest, LengthFieldIsAWholeNumberInsideTheSignedPart)
{
    const std::string signedText = signedScript("exit 0\n");
    // 15 is the length of "BASH_BASE_SIZE=", so this is the offset of the value itself, which is
    // 10 characters wide: "0x" and eight digits.
    const std::size_t field = signedText.find("BASH_BASE_SIZE=") + 15;
    // Callers pass exactly 10 characters. A value of another width would shift the block away from
    // the signed length, and the case would then fail for the wrong reason.
    const auto withField = [&](const std::string& value)
    {
        std::string changed = signedText;
        changed.replace(field, 10, value);
        return changed;
    };
    // The signed length in another spelling of the same number, padded to the field.
    const unsigned long signedLength = std::stoul(signedText.substr(field, 10), nullptr, 16);
    // With this body the signed part is 359 bytes, 0x167. "%lx ;ls" therefore gives "167 ;ls",
    // padded with three spaces to 10 characters; a lenient number parser would still read 0x167
    // from it.
    const auto respelled = [&](const char* format)
    {
        char value[32] = {};
        std::snprintf(value, sizeof(value), format, signedLength);
        std::string padded = value;
        padded.resize(10, ' ');
        return withField(padded);
    };
    // 0x0f is 15, the exact size of "#!/bin/sh\nexit\n". The number is thus correct for the script
    // in the last case, and the only thing wrong is that the field lies in the block instead of
    // the signed part.
    const std::string lengthInBlock = "BASH_BASE_SIZE=0x0000000f";
    const Bytes block = codesign_test::EncodeBlock(
        {{1, Bytes(kMarker.begin(), kMarker.end())}, {2, Bytes(lengthInBlock.begin(), lengthInBlock.end())}});
    // Two kinds of refusal are kept apart: GLOBAL_ERROR_BAD_HANDLE when no length field is found
    // at all, and GLOBAL_ERROR_UNKNOWN when there is one but its form, value or position is not
    // accepted.
    const struct
    {
        const char* name;
        std::string contents;
        long expected;
    } cases[] = {
        {"the signed script", signedText, 0},
        {"no length field", "#!/bin/sh\nexit 0\n", GLOBAL_ERROR_BAD_HANDLE},
        {"XML without its length field", "<?xml version=\"1.0\"?><a/>", GLOBAL_ERROR_BAD_HANDLE},
        {"a short number, a line feed and more", "#!/bin/sh\nBASH_BASE_SIZE=0x1a\nx=1 \n", GLOBAL_ERROR_UNKNOWN},
        {"a field cut by the end of the file", "#!/bin/sh\nBASH_BASE_SIZE=0x00", GLOBAL_ERROR_UNKNOWN},
        {"a length past the end", "#!/bin/sh\nBASH_BASE_SIZE=0x00ffffff\n", GLOBAL_ERROR_UNKNOWN},
        // The value reads the same, but what follows it on disk would run unsigned.
        {"a signed length followed by a command", respelled("%lx ;ls"), GLOBAL_ERROR_UNKNOWN},
        {"a signed length with a capital X", respelled("0X%08lx"), GLOBAL_ERROR_UNKNOWN},
        {"a length field that only the block carries", "#!/bin/sh\nexit\n" + text(block), GLOBAL_ERROR_UNKNOWN},
    };
    for (const auto& c : cases)
    {
        // A new object for each case, so that nothing loaded by an earlier case can influence the
        // result.
        CSignFile file;
        EXPECT_EQ(open(c.contents, file), c.expected) << c.name;
    }
}

TEST_F(SignFileTest, TimestampAndObjnameFields)
{
    CSignFile file;
    ASSERT_EQ(open(codesign_test::UnsignedScript("exit 0\n"), file), 0);
    // The value needs 33 bits, with 1 in the upper half and 2 in the lower. A lost upper half or
    // swapped halves, 0x0000000200000001, would both show up in the text searched for below.
    ASSERT_EQ(file.SetTimestamp(0x100000002UL), 0);
    unsigned long timestamp = 0;
    ASSERT_EQ(file.GetTimestamp(timestamp), 0);
    EXPECT_EQ(timestamp, 0x100000002UL);
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(file.GetBinary(data, length), 0);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(data), length).find("VAREK_KL_TIMESTAMP=0x0000000100000002"),
              std::string::npos)
        << "high half first";

    // The rows run in order on one object and depend on it. The name of 257 characters is refused
    // and must leave the earlier "tool" in place; 256 characters fill the field completely; "my
    // tool" reads back as "my" because reading ends at the first space, the character that also
    // pads the field.
    const struct
    {
        std::string write;
        long status;
        std::string read;
    } names[] = {
        {std::string(257, 'a'), GLOBAL_ERROR_UNKNOWN, "tool"},
        {std::string(256, 'b'), 0, std::string(256, 'b')},
        {"my tool", 0, "my"},
    };
    // The field holds 256 digits by default. Reading back just "tool" in the first row shows that
    // the remainder of the field is overwritten too.
    ASSERT_EQ(file.SetObjname("tool"), 0);
    for (const auto& c : names)
    {
        EXPECT_EQ(file.SetObjname(c.write), c.status) << c.write.size();
        std::string name;
        ASSERT_EQ(file.GetObjname(name), 0);
        EXPECT_EQ(name, c.read) << c.write.size();
    }

    // Open accepts all of these, since it needs only the length field and a length of zero is
    // allowed in an unsigned script. The timestamp is not parsed until GetTimestamp is called.
    const struct
    {
        const char* name;
        std::string contents;
        long expected;
    } broken[] = {
        {"no timestamp field", "#!/bin/sh\nBASH_BASE_SIZE=0x00000000\n", GLOBAL_ERROR_BAD_HANDLE},
        {"not a number", "#!/bin/sh\nBASH_BASE_SIZE=0x00000000\nVAREK_KL_TIMESTAMP=0x00000000zz000000\n",
         GLOBAL_ERROR_UNKNOWN},
        {"more than 64 bits", "#!/bin/sh\nBASH_BASE_SIZE=0x00000000\nVAREK_KL_TIMESTAMP=fffffffffffffffff\n",
         GLOBAL_ERROR_UNKNOWN},
    };
    for (const auto& c : broken)
    {
        CSignFile other;
        ASSERT_EQ(open(c.contents, other), 0) << c.name;
        EXPECT_EQ(other.GetTimestamp(timestamp), c.expected) << c.name;
    }
}

TEST_F(SignFileTest, XmlSignatureIsOneCommentBehindTheSignedPart)
{
    const std::string signedText = signedXml();
    const std::size_t signedEnd = signedText.rfind("<!--VAREK_KL_BASE64_SIGNATURE=");
    const std::string document = signedText.substr(0, signedEnd);
    const std::string tag = "VAREK_KL_BASE64_SIGNATURE=";
    // Cuts out the bare Base64 text: 4 characters of "<!--" and the tag go in front, and the 7
    // taken off the size are those 4 plus the 3 of "-->".
    const std::string base64 =
        signedText.substr(signedEnd + 4 + tag.size(), signedText.size() - signedEnd - 7 - tag.size());
    // The signed document stays the same in each case, so its length field remains correct and
    // only the part behind it decides. Faults in the structure around the Base64 give
    // GLOBAL_ERROR_UNEXPECTED, while text that cannot be decoded gives GLOBAL_ERROR_BAD_PARAMETER.
    const struct
    {
        const char* name;
        std::string part;
        long expected;
    } cases[] = {
        {"as signed", "<!--" + tag + base64 + "-->", 0},
        {"a note before the tag", "<!-- signed by the build " + tag + base64 + "-->", 0},
        {"no closing", "<!--" + tag + base64, GLOBAL_ERROR_UNEXPECTED},
        {"no comment", tag + base64 + "-->", GLOBAL_ERROR_UNEXPECTED},
        {"no tag", "<!--" + base64 + "-->", GLOBAL_ERROR_UNEXPECTED},
        {"text before the comment", "<evil/><!--" + tag + base64 + "-->", GLOBAL_ERROR_UNEXPECTED},
        {"a line feed after the comment", "<!--" + tag + base64 + "-->\n", GLOBAL_ERROR_UNEXPECTED},
        {"an element after the comment", "<!--" + tag + base64 + "--><evil/>", GLOBAL_ERROR_UNEXPECTED},
        {"the comment closed before the tag", "<!-- --><evil/><!-- " + tag + base64 + "-->", GLOBAL_ERROR_UNEXPECTED},
        {"not Base64", "<!--" + tag + "%%%%" + "-->", GLOBAL_ERROR_BAD_PARAMETER},
    };
    for (const auto& c : cases)
    {
        CSignFile file;
        EXPECT_EQ(open(document + c.part, file), c.expected) << c.name;
        // For accepted parts the signed bytes must end where the document ends; a note before the
        // tag belongs to the signature part and does not lengthen them.
        if (c.expected == 0)
        {
            const unsigned char* data = nullptr;
            unsigned int length = 0;
            ASSERT_EQ(file.GetBinary(data, length), 0);
            EXPECT_EQ(length, document.size()) << c.name;
            CCodeSignTlv block;
            ASSERT_EQ(file.GetTlv(block), 0);
            EXPECT_EQ(block.IsValid(), 0) << c.name;
        }
    }
}

TEST_F(SignFileTest, XmlBlockIsWrittenInLinesOf76)
{
    CSignFile file;
    ASSERT_EQ(open(codesign_test::UnsignedXml("<Profile/>"), file), 0);
    CCodeSignTlv block;
    // The certificate size is chosen to make the block 114 bytes: 114 / 3 * 4 = 152 Base64
    // characters, exactly two lines of 76. This tests the edge where the last line is full.
    const Bytes cert(63, 0x30);
    ASSERT_EQ(block.SetCert(cert.data(), 63), 0);
    ASSERT_EQ(serialize(block).size(), 114u) << "152 Base64 characters";
    ASSERT_EQ(file.SetTlv(block), 0);
    ASSERT_EQ(file.Write(m_folder.path("signed.xml").c_str()), 0);
    const std::string written = m_folder.read("signed.xml");
    const std::size_t comment = written.rfind("<!--VAREK_KL_BASE64_SIGNATURE=");
    ASSERT_NE(comment, std::string::npos);
    // The opening "<!--" and the tag take 30 characters, and "-->" another 3. What remains is 152
    // characters and two line feeds, 154 in all, with the feeds at offsets 76 and 153, so a full
    // last line is ended by one as well.
    const std::string lines = written.substr(comment + 30, written.size() - comment - 33);
    ASSERT_EQ(lines.size(), 154u);
    EXPECT_EQ(lines[76], '\n');
    EXPECT_EQ(lines[153], '\n');
    EXPECT_EQ(written.substr(written.size() - 3), "-->");

    // Reading back shows that the line feeds inside the Base64 are skipped when decoding.
    CSignFile reread;
    ASSERT_EQ(reread.Open(m_folder.path("signed.xml").c_str()), 0);
    CCodeSignTlv readBlock;
    ASSERT_EQ(reread.GetTlv(readBlock), 0);
    EXPECT_EQ(serialize(readBlock), serialize(block));
}

TEST_F(SignFileTest, NothingLoaded)
{
    // Without a successful Open the calls fail with different statuses, and callers may depend on
    // which one they get.
    CSignFile file;
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    unsigned long timestamp = 0;
    std::string name;
    EXPECT_EQ(file.GetBinary(data, length), GLOBAL_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(file.Write(m_folder.path("out").c_str()), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(file.GetTimestamp(timestamp), GLOBAL_ERROR_UNKNOWN);
    EXPECT_EQ(file.SetObjname("x"), GLOBAL_ERROR_UNKNOWN);
    CCodeSignTlv block;
    // GetTlv returns 0 even with nothing loaded, and the block's IsValid is 0 too, so these two
    // statuses alone do not mean that a signature was found.
    EXPECT_EQ(file.GetTlv(block), 0);
    EXPECT_EQ(block.IsValid(), 0);

    EXPECT_EQ(file.Open(m_folder.path("missing").c_str()), GLOBAL_ERROR_BAD_HANDLE);
    EXPECT_EQ(file.Open(nullptr), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(open("plain text", file), GLOBAL_ERROR_UNKNOWN);
    EXPECT_EQ(open("", file), GLOBAL_ERROR_UNKNOWN);
    // The failed attempts above must leave the object as empty as before, with no partly loaded
    // contents to hand out.
    EXPECT_EQ(file.GetBinary(data, length), GLOBAL_ERROR_NOT_INITIALIZED);
}

TEST_F(SignFileTest, FileKindProbes)
{
    // The probes go by the first bytes only. An interpreter reached through /usr/bin/env does not
    // count as a shell script, and a cut-off XML declaration is not recognised although it starts
    // with "<?xml".
    const struct
    {
        std::string contents;
        bool bash;
        bool xml;
    } cases[] = {
        {"#!/bin/bash\nexit 0\n", true, false},
        {"#!/bin/sh -e\nexit\n", true, false},
        {"#!/bin/sh\n", false, false}, // shorter than the 12 bytes the probe reads
        {"#!/usr/bin/env sh\n", false, false},
        {"<?xml version=\"1.0\"?>", false, true},
        {"<?xml ver", false, false},
    };
    for (const auto& c : cases)
    {
        const std::string path = m_folder.write("probe", c.contents);
        EXPECT_EQ(CSignFile::IsBashFile(path.c_str()), c.bash) << c.contents;
        EXPECT_EQ(CSignFile::IsXmlFile(path.c_str()), c.xml) << c.contents;
    }
    // The probes have no error status: a missing file and a null path simply answer false.
    EXPECT_FALSE(CSignFile::IsBashFile(m_folder.path("missing").c_str()));
    EXPECT_FALSE(CSignFile::IsXmlFile(nullptr));
}

} // namespace
