/*
 * Packs a certificate record into a byte vector, unpacks one, and copies records by doing both in
 * turn. Copying thus needs a source with at least one attribute, and a failure is logged again at
 * each level it passes through.
 */
#include "Common/TLV/CCertificateInfoTlv.h"

#include "Common/Foundation/Logging/LogMacros.h"

CCertificateInfoTlv::CCertificateInfoTlv(long& status, const CCertificateInfoTlv& other)
{
    status = Assign(other);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::Assign", static_cast<unsigned>(status), nullptr, nullptr);
    }
}

bool CCertificateInfoTlv::IsSmartcardInfoPopulated() const
{
    // The from-smartcard flag plays no part: a record with that flag but no reader name gives
    // false.
    return HasContainerName() && HasProviderName() && HasProviderType() && HasReaderName();
}

long CCertificateInfoTlv::Serialize(std::vector<unsigned char>& out) const
{
    out.clear();
    if (GetAttributeCount() == 0)
    {
        VQC_LOG_DEBUG('E', "Data to serialize is empty");
        return CERTIFICATEINFO_ERROR_NO_DATA;
    }
    unsigned size = 0;
    // A size query: it reports the size it sets.
    static_cast<void>(GetTLV(nullptr, size));
    out.resize(size);
    // The first call gave the size, so the buffer now has room for the record; on failure the
    // vector is emptied so that no partial bytes are left.
    const long rc = GetTLV(out.data(), size);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::GetTLV", static_cast<unsigned>(rc), nullptr, nullptr);
        out.clear();
    }
    return rc;
}

long CCertificateInfoTlv::Deserialize(const std::vector<unsigned char>& in)
{
    if (in.empty())
    {
        return 0;
    }
    const long rc = SetTLV(in.data(), static_cast<unsigned>(in.size()));
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTLV::SetTLV", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

long CCertificateInfoTlv::Assign(const CCertificateInfoTlv& other)
{
    if (&other == this)
    {
        return 0;
    }
    std::vector<unsigned char> serialized;
    long rc = other.Serialize(serialized);
    // An empty source ends here with CERTIFICATEINFO_ERROR_NO_DATA, before this record is touched.
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::Serialize", static_cast<unsigned>(rc), nullptr, nullptr);
        return rc;
    }
    rc = Deserialize(serialized);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::Deserialize", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}
