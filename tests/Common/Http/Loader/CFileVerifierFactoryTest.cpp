#include "Common/Http/Loader/CFileVerifierFactory.h"

#include <fstream>

#include <gtest/gtest.h>

#include "Common/Http/Loader/CHttpModule.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

namespace
{

// A program gets its signature checker from the module, which it loads for that;
// the checker refuses a file without a code signature.
TEST(FileVerifierFactory, MakesACheckerThatRefusesUnsignedFiles)
{
    long status = -1;
    const std::unique_ptr<IVerifyFileSignature> verifier = CFileVerifierFactory::CreateFileVerifier(status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(verifier, nullptr);
    EXPECT_TRUE(CHttpModule::IsLoaded());

    const std::string unsignedFile = testing::TempDir() + "vqc_unsigned_module.sh";
    std::ofstream(unsignedFile) << "#!/bin/sh\nexit 0\n";
    EXPECT_NE(verifier->IsValid(unsignedFile.c_str(), "Varek Systems", 0, nullptr, nullptr), 0);
}

} // namespace
