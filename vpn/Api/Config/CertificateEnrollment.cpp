/*
 * Turns the profile reader's element events into enrollment settings. The start event stores the
 * element name, attributes and values are then applied to that name, and a delivered value clears
 * it, so attributes must come before the value. A flag raised by the start of CertificateSCEP and
 * dropped by its end picks which of two handlers gets a value. A number that fails its check is
 * logged and the earlier setting stays.
 */
#include "Api/Config/CertificateEnrollment.h"

#include <cerrno>
#include <cstdlib>

#include "Api/Config/PreferenceBase.h"
#include "Common/Foundation/Logging/LogMacros.h"

namespace
{

// Decimal number with leading white space; trailing characters are ignored.
bool parseDecimal(const std::string& text, long& number)
{
    // strtol reports overflow only through errno, so a leftover error must be cleared or it would
    // fail a good number.
    errno = 0;
    char* end = nullptr;
    number = std::strtol(text.c_str(), &end, 10);
    // end stays at the start of the text when no digits were read: "90 days" gives 90, while "abc"
    // and an empty text fail. number is written even on failure, so callers test the result first.
    return end != text.c_str() && errno == 0;
}

} // namespace

const std::string CertificateEnrollment::ExpiryThreshold = "CertificateExpirationThreshold";
const std::string CertificateEnrollment::AutomaticHost = "AutomaticSCEPHost";
const std::string CertificateEnrollment::CAURL = "CAURL";
const std::string CertificateEnrollment::PromptForChallengePW = "PromptForChallengePW";
const std::string CertificateEnrollment::CAThumbprint = "Thumbprint";
const std::string CertificateEnrollment::CertImportStore = "CertificateImportStore";
const std::string CertificateEnrollment::CertImportStoreLinux = "CertificateImportStoreLinux";
const std::string CertificateEnrollment::CertSCEP = "CertificateSCEP";
const std::string CertificateEnrollment::CADomain = "CADomain";
const std::string CertificateEnrollment::KeySize = "KeySize";
const std::string CertificateEnrollment::DisplayGetCertButton = "DisplayGetCertButton";
const std::string CertificateEnrollment::CertAccessControl = "CertificateAccessControl";

// The table maps a subject element of the profile to the key written before its value;
// applyInsideSCEP treats an element found here as a subject component. The import store stays at
// AllStores unless the profile names another.
CertificateEnrollment::CertificateEnrollment()
    : m_subjectNameTable{{"Name_CN", "CN"},         {"Department_OU", "OU"}, {"Company_O", "O"},
                         {"State_ST", "ST"},        {"State_SP", "SP"},      {"Country_C", "C"},
                         {"Email_EA", "EA"},        {"Domain_DC", "DC"},     {"SurName_SN", "SN"},
                         {"GivenName_GN", "GN"},    {"UnstructName_N", "N"}, {"Initials_I", "I"},
                         {"Qualifier_GEN", "GENQ"}, {"Qualifier_DN", "DNQ"}, {"City_L", "L"},
                         {"Title_T", "T"}},
      m_certImportStore(PreferenceBase::AllStores)
{
}

void CertificateEnrollment::setActiveElement(const std::string& name)
{
    m_activeElement = name;
    if (name == CertSCEP)
    {
        // Stays set over the child elements until setEndElement. m_hasSCEPData is not reset there,
        // so it still tells afterwards that the section occurred.
        m_inSCEP = true;
        m_hasSCEPData = true;
    }
}

void CertificateEnrollment::setAttribute(const std::string& name, const std::string& value)
{
    // CAURL is the one element with attributes here. They are stored at once, before the URL text
    // arrives and clears the active name.
    if (m_activeElement != CAURL)
    {
        VQC_LOG_DEBUG('E', "Unexpected attribute (name: %s) (value: %s) received.", name.c_str(), value.c_str());
    }
    else if (name == PromptForChallengePW)
    {
        // The comparison is exact, so "TRUE" or "1" counts as false.
        m_promptForChallengePW = value == "true";
    }
    else if (name == CAThumbprint)
    {
        m_caThumbprint = value;
    }
    else
    {
        VQC_LOG_DEBUG('E', "Unrecognized attribute name (%s).", name.c_str());
    }
}

void CertificateEnrollment::setActiveElementValue(const std::string& value)
{
    // The name is empty once a value was handled; text that follows without a new start event is
    // ignored.
    if (m_activeElement.empty())
    {
        return;
    }
    if (m_inSCEP)
    {
        applyInsideSCEP(value);
    }
    else
    {
        applyOutsideSCEP(value);
    }
    m_activeElement.clear();
}

void CertificateEnrollment::applyOutsideSCEP(const std::string& value)
{
    if (m_activeElement == ExpiryThreshold)
    {
        long days = 0;
        // Both limits are included: 0 and 180 are stored, while 181, -1 or text without a number
        // leave the threshold as it was.
        if (parseDecimal(value, days) && days >= 0 && days <= static_cast<long>(MaxExpirationThreshold))
        {
            m_expirationThreshold = static_cast<unsigned>(days);
        }
        else
        {
            VQC_LOG_DEBUG_AS("setActiveElementValue", 'W',
                             "Invalid CertificateEnrollment CertificateExpirationThreshold=\"%s\" specified "
                             "in profile. Value from 0 to %d expected.",
                             value.c_str(), static_cast<int>(MaxExpirationThreshold));
        }
    }
    else if (m_activeElement == AutomaticHost)
    {
        m_automaticSCEPHost = value;
    }
    else if (m_activeElement == CAURL)
    {
        m_caURL = value;
    }
    else if (m_activeElement == CertImportStoreLinux)
    {
        m_certImportStore = value;
    }
}

void CertificateEnrollment::applyInsideSCEP(const std::string& value)
{
    auto subject = m_subjectNameTable.find(m_activeElement);
    if (m_activeElement == CADomain)
    {
        m_caDomain = value;
    }
    else if (m_activeElement == KeySize)
    {
        long bits = 0;
        // Just these three sizes pass; 3072, for example, is logged and the size stays at its
        // previous value, initially 1024.
        if (parseDecimal(value, bits) && (bits == 1024 || bits == 2048 || bits == 4096))
        {
            m_keySize = static_cast<unsigned>(bits);
        }
        else
        {
            VQC_LOG_DEBUG_AS("setActiveElementValue", 'W',
                             "Invalid CertificateSCEP KeySize=\"%s\" specified in profile. Value 1024, "
                             "2048, 4096 expected.",
                             value.c_str());
        }
    }
    else if (m_activeElement == DisplayGetCertButton)
    {
        m_displayGetCertButton = value == "true";
    }
    else if (subject != m_subjectNameTable.end())
    {
        // Name_CN with the value "gate1" is stored as "CN=gate1". Repeated elements are all kept,
        // in the order they arrive.
        m_subjectComponents.push_back(subject->second + "=" + value);
    }
    else if (m_activeElement == CertAccessControl)
    {
        m_certAccessControl = value == "true";
    }
}

// Ends of other elements need no action; after this one, values go to applyOutsideSCEP again.
void CertificateEnrollment::setEndElement(const std::string& name)
{
    if (name == CertSCEP)
    {
        m_inSCEP = false;
    }
}
