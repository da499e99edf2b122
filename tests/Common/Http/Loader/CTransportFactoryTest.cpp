#include "Common/Http/Loader/CTransportFactory.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Http/CTransport.h"
#include "Common/Http/Loader/CHttpModule.h"
#include "StatusCodes.h"

namespace
{

bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

// Runs before the real module is loaded: under CTest each test has a process of
// its own, and run directly this one comes first.
TEST(HttpModuleLoading, ModulesThatCannotServeAreRefused)
{
    const std::string notALibrary = testing::TempDir() + "vqc_not_a_module.so";
    std::ofstream(notALibrary) << "not an ELF file\n";
    struct Case
    {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", testing::TempDir() + "vqc_no_such_module.so"},
        {"not a library", notALibrary},
        {"no entry", FIXTURE_NO_ENTRY},
        {"entry of another version", FIXTURE_OTHER_ABI},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HttpModuleEntry* entry = nullptr;
        EXPECT_EQ(CHttpModule::AcquireFrom(c.path, entry), CTRANSPORT_ERROR_INIT);
        EXPECT_EQ(entry, nullptr);
        EXPECT_FALSE(CHttpModule::IsLoaded());
    }
}

// The first transport loads the module beside the executable, and with it
// libcurl and libssl; the module works with the program's own singletons (here
// the preference manager, which a transport needs for its policy snapshot).
TEST(HttpModuleLoading, FirstTransportLoadsTheHttpStack)
{
    EXPECT_FALSE(Mapped("libcurl"));
    EXPECT_FALSE(Mapped("libssl"));

    long status = 0;
    EXPECT_EQ(CTransportFactory::CreateTransport(status), nullptr);
    EXPECT_EQ(status, PREFERENCEMGR_ERROR_NO_INSTANCE) << "the module must see the program's (absent) manager";
    EXPECT_TRUE(CHttpModule::IsLoaded());
    EXPECT_TRUE(Mapped("libcurl"));

    PreferenceMgr* preferences = nullptr;
    ASSERT_EQ(PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}), 0);
    std::unique_ptr<CTransport> transport = CTransportFactory::CreateTransport(status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(transport, nullptr);
    // A program reaches a transport only through its virtual functions: the rest
    // of the class is the module's own code.
    EXPECT_EQ(transport->SetPeerURL("", true), CTRANSPORT_ERROR_BAD_PARAMETER);
    EXPECT_EQ(transport->SetPeerURL("https://gateway.example.test/path", true), 0);
    EXPECT_EQ(transport->SetHttpUserAgent(""), CTRANSPORT_ERROR_BAD_PARAMETER);
    transport.reset();

    // After the engine's teardown a new engine sets libcurl up again.
    CHttpModule::Shutdown();
    transport = CTransportFactory::CreateTransport(status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(transport, nullptr);
    transport.reset();
    CHttpModule::Shutdown();
    preferences->releaseInstance();
}

} // namespace
