// "example connect" against a hostile HTTPS test gateway (the scenarios of
// tests/peers/profiles/hostile/: compressed bombs, endless bodies, element floods,
// a TLS 1.0-only listener) inside a private namespace. The client runs under an
// address-space limit the test sets: a reply that made it take memory without
// bound would end it with std::bad_alloc instead of the refusal the test expects.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"
#include "PythonPeer.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string kGatewayEvents = "/opt/gateway-events";
const std::string kAgentEvents = "/opt/standin-events";

// The client's address space: its libraries, thread stacks and everyday heap take
// about 90 MiB (with one malloc arena, so that the arenas' reserved address space
// does not count), and the largest reply it accepts (16 MiB, at the element limit)
// about nine times its size more, some 240 MiB in all.
const std::string kAddressSpaceBytes = std::to_string(320L * 1024 * 1024);

const char kBodyRefused[] = "Response body larger than 16777216 bytes refused";
const char kElementsRefused[] = "XML document of more than 50000 elements refused";

struct HostileCase
{
    const char* name;
    const char* scenario; // a file of tests/peers/profiles/hostile/
    int exitStatus;
    std::vector<std::string> lines; // in this order, the log lines among them
    bool passwordSent = false;
    std::vector<std::string> extraArguments = {};
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileGateway : public testing::TestWithParam<HostileCase>
{
protected:
    vqc_test::RunResult connect(const HostileCase& c)
    {
        m_namespace.writeFile(
            "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml",
            "<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>");
        std::vector<std::string> argv = vqc_test::PythonPeer::commandLine(
            "gateway_standin.py",
            {"--scenario", std::string(VQC_PEERS_DIR) + "/profiles/hostile/" + c.scenario, "--workdir", "/opt/gateway",
             "--events", kGatewayEvents, "--trust-dir", "/opt/.varek/certificates/ca", "--max-seconds", "60", "--"});
        std::vector<std::string> client = {
            "/usr/bin/prlimit", "--as=" + kAddressSpaceBytes, EXAMPLE_PATH, "connect", "gateway.test", "alice",
            "s3cret-pw"};
        client.insert(client.end(), c.extraArguments.begin(), c.extraArguments.end());
        client.insert(client.begin(), "--");
        const std::vector<std::string> agent = vqc_test::PythonPeer::commandLine(
            "with_standin.py",
            {"--set", R"({"connect_host":[{"answer":"continue","primary":"127.0.0.1"}],"tunnel":"up"})", "--events",
             kAgentEvents, "--max-seconds", "60"});
        argv.insert(argv.end(), agent.begin(), agent.end());
        argv.insert(argv.end(), client.begin(), client.end());
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}, {"MALLOC_ARENA_MAX", "1"}},
                               std::chrono::seconds(90));
    }

    vqc_test::PrivateNamespace m_namespace;
};

TEST_P(HostileGateway, RefusedWithinTheMemoryBound)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    const HostileCase& c = GetParam();
    const vqc_test::RunResult result = connect(c);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    EXPECT_THAT(result.err, Not(HasSubstr("bad_alloc")));
    std::size_t from = 0;
    for (const std::string& line : c.lines)
    {
        const std::size_t at = result.out.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing '" << line << "' in order in:\n" << result.out;
        from = at + line.size();
    }
    const std::string gatewayEvents = m_namespace.readFile(kGatewayEvents);
    EXPECT_EQ(gatewayEvents.find("s3cret-pw") != std::string::npos, c.passwordSent) << gatewayEvents;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostileGateway,
    testing::Values(
        // Compressed bombs: a few hundred kilobytes that inflate to gigabytes.
        HostileCase{"ZstdBomb", "zstd_bomb.json", 1, {kBodyRefused, "Connection attempt failed.  Please try again."}},
        HostileCase{"GzipBomb", "gzip_bomb.json", 1, {kBodyRefused, "Connection attempt failed.  Please try again."}},
        HostileCase{
            "DeflateBomb", "deflate_bomb.json", 1, {kBodyRefused, "Connection attempt failed.  Please try again."}},
        // Endless bodies, and one announced with its length.
        HostileCase{"EndlessGzipStream",
                    "endless_gzip.json",
                    1,
                    {kBodyRefused, "Connection attempt failed.  Please try again."}},
        HostileCase{"EndlessChunkedBody",
                    "endless_chunked.json",
                    1,
                    {kBodyRefused, "Connection attempt failed.  Please try again."}},
        HostileCase{"OneByteChunks",
                    "one_byte_chunks.json",
                    1,
                    {kBodyRefused, "Connection attempt failed.  Please try again."}},
        HostileCase{"GibibyteWithItsLength",
                    "large_body.json",
                    1,
                    {kBodyRefused, "Connection attempt failed.  Please try again."}},
        // Replies under the size limit that would become a tree of millions of elements.
        HostileCase{
            "FourMillionEmptyElements", "element_flood.json", 1, {kElementsRefused, "Connection attempt has failed."}},
        HostileCase{
            "GroupOptionFlood", "group_option_flood.json", 1, {kElementsRefused, "Connection attempt has failed."}},
        HostileCase{"DeepNesting",
                    "deep_nesting.json",
                    1,
                    {"Excessive depth in document: 256", "Connection attempt has failed."}},
        // The largest group list that passes (49,900 options, 16 MB) connects.
        HostileCase{"LargestGroupList", "many_groups.json", 0, {"Current State (1): Connected"}, true, {"staff"}},
        // TLS 1.0 and 1.1 are refused: the password never leaves.
        HostileCase{
            "Tls10OnlyGateway", "tls10_only.json", 1, {"alert protocol version", "Unable to contact gateway.test."}}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
