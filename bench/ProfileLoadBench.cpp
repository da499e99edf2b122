// Loading a client profile with 1,000 host entries through the profile reader:
// parse, one HostProfile per entry and the client-initialization settings.
// The profile is written to the file that profile_load.sh also times with
// "xmllint --noout" (VQC_BENCH_PROFILE, default /tmp/vqc_profile_1000_hosts.xml).
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/xml/XmlProfMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

namespace
{

// Writes a generated profile to disk once, then times XmlParser reading that file into a new
// XmlProfMgr in each iteration. The time therefore includes opening and reading the file as well
// as building the reader and destroying it. The entry count sets both the size of the document and
// the items reported per iteration.
constexpr int kHostEntries = 1000;

// An empty variable counts as unset, so both cases give the default path.
std::string profilePath()
{
    const char* path = std::getenv("VQC_BENCH_PROFILE");
    return path != nullptr && *path != '\0' ? path : "/tmp/vqc_profile_1000_hosts.xml";
}

// The entry number makes every host distinct: entry 7 is "Gateway 7" at gw7.example.net with
// backup7.example.net behind it.
std::string profileDocument()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile>\n"
                       "  <ClientInitialization>\n"
                       "    <AutoConnectOnStart UserControllable=\"true\">false</AutoConnectOnStart>\n"
                       "    <LocalLanAccess UserControllable=\"true\">true</LocalLanAccess>\n"
                       "    <CertificateStoreLinux>Machine</CertificateStoreLinux>\n"
                       "  </ClientInitialization>\n  <ServerList>\n";
    for (int entry = 0; entry < kHostEntries; ++entry)
    {
        const std::string number = std::to_string(entry);
        text += "    <HostEntry>\n      <HostName>Gateway " + number + "</HostName>\n      <HostAddress>gw" + number +
                ".example.net</HostAddress>\n      <UserGroup>staff</UserGroup>\n"
                "      <BackupServerList><HostAddress>backup" +
                number + ".example.net</HostAddress></BackupServerList>\n" +
                "      <PrimaryProtocol>SSL</PrimaryProtocol>\n    </HostEntry>\n";
    }
    return text + "  </ServerList>\n</KestrelinkProfile>\n";
}

void BM_LoadProfile1000Hosts(benchmark::State& state)
{
    const std::string path = profilePath();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first parse.
    std::ofstream(path, std::ios::trunc) << profileDocument();
    for (auto _ : state)
    {
        XmlProfMgr reader;
        XmlParser parser(&reader, true);
        if (parser.parseFile(path) != 0)
        {
            state.SkipWithError("profile did not parse");
            break;
        }
        benchmark::DoNotOptimize(reader.getHostProfiles().size());
    }
    // Each iteration counts as 1,000 items, so the rate reads as host entries per second.
    state.SetItemsProcessed(state.iterations() * kHostEntries);
}
BENCHMARK(BM_LoadProfile1000Hosts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
