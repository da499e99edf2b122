/*
 * Tests that every usage a profile asks for is set in the certificate's key-usage bits. Verify
 * refuses an empty list or zero bits first, then parseKU turns the list into one mask, and the
 * certificate passes when it has all the mask's bits; extra bits are ignored.
 */
#include "CommonCrypt/Certificates/CVerifyKeyUsage.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

long CVerifyKeyUsage::Verify(const std::string& required, unsigned long certBits)
{
    if (required.empty())
    {
        VQC_LOG_DEBUG('E', "Required Key Usage is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (certBits == 0)
    {
        VQC_LOG_DEBUG('W', "No certificate Key Usage");
        return CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND;
    }
    unsigned long mask = 0;
    const long status = parseKU(required, mask);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyKeyUsage::parseKU", status, nullptr, nullptr);
        return status;
    }
    if ((certBits & mask) != mask)
    {
        VQC_LOG_DEBUG('W', "Key usage verification failed");
        return CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED;
    }
    return 0;
}

long CVerifyKeyUsage::parseKU(const std::string& required, unsigned long& mask)
{
    mask = 0;
    if (required.empty())
    {
        VQC_LOG_DEBUG('E', "Key Usage is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // "8," yields an empty last token, which fails below.
    std::string rest = required;
    for (;;)
    {
        const std::size_t comma = rest.find(',');
        const std::string token = rest.substr(0, comma);
        if (token.size() != 1 || token[0] < '0' || token[0] > '8')
        {
            return CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED;
        }
        // A digit d from 1 to 8 sets bit d - 1, so "8,6" gives 0x80 | 0x20 = 0xA0, and certBits
        // 0x80 alone then fails. "0" needs its own case because its shift count would be -1.
        mask |= token[0] == '0' ? 0x8000UL : 1UL << (token[0] - '1');
        if (comma == std::string::npos)
        {
            return 0;
        }
        rest = rest.substr(comma + 1);
    }
}
