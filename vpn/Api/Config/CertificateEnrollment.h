/*
 * Holds the enrollment settings of one profile section and hands them out through getters. The
 * reader callbacks share the active element name and the inside-section flag, which together route
 * each value to one of two private handlers. The getters just read the stored results, so a
 * setting the profile leaves out shows its initial value.
 */
#pragma once

#include <list>
#include <map>
#include <string>

// The "CertificateEnrollment" section of a profile: the SCEP settings for getting
// a client certificate. Filled through the four reader callbacks; outside
// "CertificateSCEP" only the CA and threshold elements count, inside it only the
// request elements.
class CertificateEnrollment
{
public:
    CertificateEnrollment();

    void setActiveElement(const std::string& name);
    void setAttribute(const std::string& name, const std::string& value);
    void setActiveElementValue(const std::string& value);
    void setEndElement(const std::string& name);

    std::string GetAutomaticSCEPHost() const { return m_automaticSCEPHost; }
    std::string GetCAURL() const { return m_caURL; }
    bool GetPromptForChallengePW() const { return m_promptForChallengePW; }
    std::string GetCAThumbprint() const { return m_caThumbprint; }
    std::string GetCADomain() const { return m_caDomain; }
    // Subject components such as "CN=value", in profile order.
    const std::list<std::string>& GetDNAttrList() const { return m_subjectComponents; }
    // 1024, 2048 or 4096; it is 1024 unless the profile gave another accepted size.
    unsigned GetKeySize() const { return m_keySize; }
    bool GetDisplayGetCertButton() const { return m_displayGetCertButton; }
    bool GetCertAccessControl() const { return m_certAccessControl; }
    // From 0 to MaxExpirationThreshold; 0 unless an accepted value was read.
    unsigned GetExpirationThreshold() const { return m_expirationThreshold; }
    // True once a CertificateSCEP element has started, even if it turns out to be empty.
    bool HasSCEPData() const { return m_hasSCEPData; }
    std::string GetCertImportStore() const { return m_certImportStore; }

    // Names used in the profile section; comparisons with them are exact and case-sensitive.
    static const std::string ExpiryThreshold;
    static const std::string AutomaticHost;
    static const std::string CAURL;
    static const std::string PromptForChallengePW;
    static const std::string CAThumbprint;
    static const std::string CertImportStore;
    static const std::string CertImportStoreLinux;
    static const std::string CertSCEP;
    static const std::string CADomain;
    static const std::string KeySize;
    static const std::string DisplayGetCertButton;
    static const std::string CertAccessControl;

    static constexpr unsigned MaxExpirationThreshold = 180;

private:
    void applyOutsideSCEP(const std::string& value);
    void applyInsideSCEP(const std::string& value);

    // Element that the next attribute or value belongs to; empty after its value was taken.
    std::string m_activeElement;
    // Filled in the constructor and only read afterwards, for example Name_CN to CN.
    std::map<std::string, std::string> m_subjectNameTable;
    // True from the start of CertificateSCEP to its end.
    bool m_inSCEP = false;
    bool m_hasSCEPData = false;
    unsigned m_expirationThreshold = 0;
    std::string m_automaticSCEPHost;
    std::string m_caURL;
    bool m_promptForChallengePW = false;
    std::string m_caThumbprint;
    std::string m_caDomain;
    std::list<std::string> m_subjectComponents;
    unsigned m_keySize = 1024;
    bool m_displayGetCertButton = false;
    std::string m_certImportStore;
    bool m_certAccessControl = false;
};
