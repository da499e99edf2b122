// The posture module and the gateway's downloader fetched over HTTPS from the test
// gateway, inside a private namespace: the gateway serves the version and paths
// files, the gzipped signed stand-in library and the signed stand-in downloader;
// the driver (posture_driver) runs the posture start or the downloader with them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PostureSigning.h"

namespace
{
using testing::HasSubstr;
using testing::Not;

const std::string kWorkdir = "/opt/gateway";
const std::string kTrustDir = "/opt/gateway/trust";
const std::string kFiles = "/opt/gateway/files/";

std::string scenario()
{
    // The raw string keeps \r\n as JSON escapes, decoded when the scenario is parsed and not by
    // the compiler. It is broken only to insert kFiles, which must be the directory that run
    // passes to install.
    return R"({"host":"gateway.test","listeners":[{"name":"main","responses":[{"status":404}],"routes":{
        "/+VRKQE+/nimbrelkit/install/binaries/update.txt":{"status":200,"body":"4.1\r\n"},
        "/CACHE/nimbrelkit/paths.txt":{"status":200,"body":"linux_x64: /CACHE/nimbrelkit/linux/libnimbrel.so.gz\n"},
        "/CACHE/nimbrelkit/linux/libnimbrel.so.gz":{"status":200,"body_file":")" +
           kFiles + R"(libnimbrel.so.gz"},
        "/CACHE/stc/1/binaries/mirvakdownloader.sh":{"status":200,"body_file":")" +
           kFiles + R"(mirvakdownloader.sh"}}}]})";
}

class PostureGatewayTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sm_files = new posture_test::SignedGatewayFiles(VQC_TEST_NIMBREL, VQC_TEST_DOWNLOADER);
    }
    static void TearDownTestSuite() { delete sm_files; }

    // Serves the files from the gateway and runs the driver in the given mode.
    vqc_test::RunResult run(const std::string& mode, const std::string& library)
    {
        sm_files->install(m_ns, kFiles, library);
        // The scenario sets no port, so {port:main} refers to the listener by its name, main. The
        // arguments after "--" are the driver's command line, ending with the CA file it needs for
        // HTTPS.
        return m_ns.run({"/usr/bin/python3", std::string(PEERS_DIR) + "/gateway_standin.py", "--scenario", scenario(),
                         "--workdir", kWorkdir, "--events", kWorkdir + "/events", "--trust-dir", kTrustDir,
                         "--max-seconds", "60", "--", POSTURE_DRIVER, mode, "{port:main}",
                         kTrustDir + "/gateway-test-ca.pem"},
                        {}, std::chrono::seconds(90));
    }

    vqc_test::PrivateNamespace m_ns;
    static posture_test::SignedGatewayFiles* sm_files;
};
posture_test::SignedGatewayFiles* PostureGatewayTest::sm_files = nullptr;

TEST_F(PostureGatewayTest, SignedLibraryFromTheGatewayRunsFromTheCache)
{
    const vqc_test::RunResult result = run("posture", sm_files->library);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("launched 1\nresponse 8\n"));
    EXPECT_THAT(result.out, HasSubstr("notice Posture Assessment: Active\n"));
    const std::string cache = m_ns.home() + "/.varek/vpn/cache/";
    // Served with a carriage return and line feed, cached without them. The library likewise loses
    // its .gz ending in the cache.
    EXPECT_EQ(m_ns.readFile(cache + "update.txt"), "4.1");
    EXPECT_FALSE(m_ns.readFile(cache + "libnimbrel.so").empty());
    EXPECT_THAT(m_ns.readFile("/opt/nimbrel-args.txt"), HasSubstr("37=ticket-https\n"));
    EXPECT_THAT(m_ns.readFile(kWorkdir + "/events"),
                HasSubstr(R"("path": "/CACHE/nimbrelkit/linux/libnimbrel.so.gz")"));
    EXPECT_THAT(m_ns.readFile(kWorkdir + "/events"), HasSubstr(R"("cookie": "nimbrelkit=tok-SECRET")"));
}

TEST_F(PostureGatewayTest, TamperedLibraryFromTheGatewayIsRefused)
{
    const vqc_test::RunResult result = run("posture", posture_test::flipByte(sm_files->library, 700));
    // The driver exits with 0 even when the library is refused, so the refusal has to be read from
    // its output.
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("launched 0\nresponse 9\n"));
    EXPECT_THAT(result.out,
                HasSubstr("failure Posture Assessment Failed: Nimbrel library signature verification failed.\n"));
    EXPECT_EQ(m_ns.readFile("/opt/nimbrel-args.txt"), "");
    // The gateway did offer version 4.1, but a refused library must not leave that version
    // recorded in the cache.
    EXPECT_EQ(m_ns.readFile(m_ns.home() + "/.varek/vpn/cache/update.txt"), "");
}

TEST_F(PostureGatewayTest, GatewayDownloaderRunsWithItsOneArgument)
{
    const vqc_test::RunResult result = run("downloader", sm_files->library);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0x00000000\n"));
    // One line only: run writes no behaviour file, so the downloader does not go on to ask an
    // agent.
    EXPECT_EQ(m_ns.readFile("/opt/downloader-runs.txt"), "gateway \"-ipc\ttc\"|1\n");
    EXPECT_THAT(result.out, Not(HasSubstr("SESSION-COOKIE")));
}
} // namespace
