// The certificate stores made by the HTTP module: the program reaches them only
// through ICertHelper, and the certificates they hand out only through their
// virtual functions.
#include "Common/Http/Loader/CCertHelperFactory.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Common/Http/Loader/CHttpModule.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"
#include "TestPki.h"

namespace
{

bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

TEST(CertHelperFromTheModule, FirstHelperLoadsTheStores)
{
    vqc_test::TestPki pki;
    const std::string expected = pki.shell("openssl x509 -in server-valid.pem -noout -fingerprint -sha1 | "
                                           "sed 's/.*=//; s/://g'");
    // Under CTest the test has a process of its own; run with the others, an
    // earlier test may have loaded the module already.
    if (!CHttpModule::IsLoaded())
    {
        EXPECT_FALSE(Mapped("libssl"));
    }

    long status = 0;
    std::unique_ptr<ICertHelper> helper = CCertHelperFactory::Create(status, CERT_STORE_FILE_USER, "nobody");
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(CHttpModule::IsLoaded());
    EXPECT_TRUE(Mapped("libssl"));

    std::string thumbprint;
    ASSERT_EQ(helper->GetCertThumbprint(pki.der("server-valid.pem"), thumbprint, HASH_ALG_SHA1), 0);
    EXPECT_EQ(thumbprint + "\n", expected);
    EXPECT_EQ(helper->GetConfirmReasonStrings(0x12, false),
              (std::list<std::string>{"Certificate does not match the server name.",
                                      "Certificate is from an untrusted source."}));
    CCertificate* missing = nullptr;
    EXPECT_NE(helper->OpenClientCertificate(thumbprint, missing, CERT_STORE_FILE_USER), 0);
    EXPECT_EQ(missing, nullptr);
    helper.reset();
    CHttpModule::Shutdown();
}

} // namespace
