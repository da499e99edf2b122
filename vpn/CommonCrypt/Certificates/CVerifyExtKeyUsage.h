#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

// Checks a certificate's extended-key-usage OIDs (dotted form) against a
// required list: names of the table or OIDs, joined by ",". A name that is not
// in the table (names are case-sensitive) adds an empty entry that is skipped.
class CVerifyExtKeyUsage
{
public:
    // Every required usage present; CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED
    // otherwise, CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND for an empty certOids.
    [[nodiscard]] static long Verify(const std::string& required, const std::list<std::string>& certOids);
    // At least one required usage present.
    [[nodiscard]] static long VerifyMatchOne(const std::string& required, const std::list<std::string>& certOids);
    [[nodiscard]] static long parseEKUs(const std::string& required, std::list<std::string>& oids);
    [[nodiscard]] static long getEKUObjFromStr(const std::string& token, std::string& oid);
    [[nodiscard]] static bool compareEKUs(const std::list<std::string>& required,
                                          const std::list<std::string>& certOids);
    [[nodiscard]] static bool compareEKU(const std::string& oid, const std::list<std::string>& certOids);

    static const std::vector<std::pair<std::string, std::string>> sm_NameToOidTable;

private:
    [[nodiscard]] static long prepare(const std::string& required, const std::list<std::string>& certOids,
                                      std::list<std::string>& oids);
};
