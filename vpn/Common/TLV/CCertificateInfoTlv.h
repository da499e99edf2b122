/*
 * Gives named, typed access to a certificate record kept as attributes in the CSmartTLV base, with
 * the FIELD value as the attribute type. The class adds no data of its own: setters and getters go
 * to the base by kind of value (text, bytes, fixed-size number, flag) and run the result through
 * found. The Has methods only test presence, which suits optional fields. A filled record is
 * turned into bytes with Serialize, and the receiver rebuilds it with Deserialize before calling
 * the getters.
 */
#pragma once

#include <string>
#include <vector>

#include "Common/IPC/CSmartTLV.h"

// The description of a certificate that the API hands to the agent: thumbprint,
// store, chain, smart-card data, Base64 forms and signature data, each an optional
// field. It travels serialized inside one byte attribute of a message. Each field
// is set once; the getters read the first occurrence.
class CCertificateInfoTlv : public CSmartTLV
{
public:
    // The values are the attribute types inside the serialized record, so both ends must agree on
    // them and a value in use cannot be renumbered. 8 is not assigned; the explicit numbers keep
    // FIELD_READER_NAME at 9 instead of letting it slide into the gap.
    enum FIELD : unsigned
    {
        FIELD_THUMBPRINT = 1,
        FIELD_CERT_STORE = 2,
        FIELD_CERT_PKCS7 = 3,
        FIELD_CONTAINER_NAME = 4,
        FIELD_PROVIDER_NAME = 5,
        FIELD_PROVIDER_TYPE = 6,
        FIELD_FROM_SMARTCARD = 7,
        FIELD_READER_NAME = 9,
        FIELD_CERT_STORE_MULTI_CERT_AUTH = 10,
        FIELD_CERT_BASE64 = 11,
        FIELD_CERT_FORMAT = 12,
        FIELD_CERT_AUTH_SIGNATURE_BASE64 = 13,
        FIELD_CERT_AUTH_SIGNATURE_HASH_ALG = 14,
        FIELD_CERT_EXCHANGED_VIA_PROTOCOL = 15,
        FIELD_KSP_NAME = 16
    };

    CCertificateInfoTlv() = default;
    // Not a copy constructor to the compiler, because of the extra status parameter. It goes
    // through Assign, so an empty source leaves CERTIFICATEINFO_ERROR_NO_DATA in status.
    CCertificateInfoTlv(long& status, const CCertificateInfoTlv& other);

    [[nodiscard]] long SetThumbprint(const std::string& value) { return setText(FIELD_THUMBPRINT, value); }
    [[nodiscard]] long GetThumbprint(std::string& value) const { return getText(FIELD_THUMBPRINT, value); }
    bool HasThumbprint() const { return HasAttribute(FIELD_THUMBPRINT); }
    // The store is passed as an unsigned and GetCertStore reads it back into the same type; change
    // both together.
    [[nodiscard]] long SetCertStore(const unsigned& value) { return found(SetFixedData(FIELD_CERT_STORE, value)); }
    [[nodiscard]] long GetCertStore(unsigned& value) const { return found(getFixedData(FIELD_CERT_STORE, value)); }
    bool HasCertStore() const { return HasAttribute(FIELD_CERT_STORE); }
    // Binary data: takes a vector where the text fields take a string, but uses the same SetData
    // and found.
    [[nodiscard]] long SetCertPKCS7(const std::vector<unsigned char>& value)
    {
        return found(SetData(FIELD_CERT_PKCS7, value));
    }
    [[nodiscard]] long GetCertPKCS7(std::vector<unsigned char>& value) const
    {
        return found(getVariableData(FIELD_CERT_PKCS7, value));
    }
    bool HasCertPKCS7() const { return HasAttribute(FIELD_CERT_PKCS7); }
    [[nodiscard]] long SetContainerName(const std::string& value) { return setText(FIELD_CONTAINER_NAME, value); }
    [[nodiscard]] long GetContainerName(std::string& value) const { return getText(FIELD_CONTAINER_NAME, value); }
    bool HasContainerName() const { return HasAttribute(FIELD_CONTAINER_NAME); }
    [[nodiscard]] long SetProviderName(const std::string& value) { return setText(FIELD_PROVIDER_NAME, value); }
    [[nodiscard]] long GetProviderName(std::string& value) const { return getText(FIELD_PROVIDER_NAME, value); }
    bool HasProviderName() const { return HasAttribute(FIELD_PROVIDER_NAME); }
    // Uses unsigned long, unlike the unsigned of SetCertStore. That type is 4 bytes wide on some
    // platforms and 8 on others, so the getter must keep the same type as the setter.
    [[nodiscard]] long SetProviderType(const unsigned long& value)
    {
        return found(SetFixedData(FIELD_PROVIDER_TYPE, value));
    }
    [[nodiscard]] long GetProviderType(unsigned long& value) const
    {
        return found(getFixedData(FIELD_PROVIDER_TYPE, value));
    }
    bool HasProviderType() const { return HasAttribute(FIELD_PROVIDER_TYPE); }
    [[nodiscard]] long SetFromSmartcard(bool value) { return found(SetFlag(FIELD_FROM_SMARTCARD, value)); }
    [[nodiscard]] long GetFromSmartcard(bool& value) const { return found(getFlag(FIELD_FROM_SMARTCARD, value)); }
    // Tests that the flag is there, not that it is true; GetFromSmartcard gives the value.
    bool HasFromSmartcard() const { return HasAttribute(FIELD_FROM_SMARTCARD); }
    [[nodiscard]] long SetReaderName(const std::string& value) { return setText(FIELD_READER_NAME, value); }
    [[nodiscard]] long GetReaderName(std::string& value) const { return getText(FIELD_READER_NAME, value); }
    bool HasReaderName() const { return HasAttribute(FIELD_READER_NAME); }
    [[nodiscard]] long SetCertStoreMultiCertAuth(const std::string& value)
    {
        return setText(FIELD_CERT_STORE_MULTI_CERT_AUTH, value);
    }
    [[nodiscard]] long GetCertStoreMultiCertAuth(std::string& value) const
    {
        return getText(FIELD_CERT_STORE_MULTI_CERT_AUTH, value);
    }
    bool HasCertStoreMultiCertAuth() const { return HasAttribute(FIELD_CERT_STORE_MULTI_CERT_AUTH); }
    [[nodiscard]] long SetCertBase64(const std::string& value) { return setText(FIELD_CERT_BASE64, value); }
    [[nodiscard]] long GetCertBase64(std::string& value) const { return getText(FIELD_CERT_BASE64, value); }
    bool HasCertBase64() const { return HasAttribute(FIELD_CERT_BASE64); }
    [[nodiscard]] long SetCertFormat(const std::string& value) { return setText(FIELD_CERT_FORMAT, value); }
    [[nodiscard]] long GetCertFormat(std::string& value) const { return getText(FIELD_CERT_FORMAT, value); }
    bool HasCertFormat() const { return HasAttribute(FIELD_CERT_FORMAT); }
    // The signature text and its hash algorithm are separate fields; nothing here checks that both
    // are set.
    [[nodiscard]] long SetCertAuthSignatureBase64(const std::string& value)
    {
        return setText(FIELD_CERT_AUTH_SIGNATURE_BASE64, value);
    }
    [[nodiscard]] long GetCertAuthSignatureBase64(std::string& value) const
    {
        return getText(FIELD_CERT_AUTH_SIGNATURE_BASE64, value);
    }
    bool HasCertAuthSignatureBase64() const { return HasAttribute(FIELD_CERT_AUTH_SIGNATURE_BASE64); }
    [[nodiscard]] long SetCertAuthSignatureHashAlg(const std::string& value)
    {
        return setText(FIELD_CERT_AUTH_SIGNATURE_HASH_ALG, value);
    }
    [[nodiscard]] long GetCertAuthSignatureHashAlg(std::string& value) const
    {
        return getText(FIELD_CERT_AUTH_SIGNATURE_HASH_ALG, value);
    }
    bool HasCertAuthSignatureHashAlg() const { return HasAttribute(FIELD_CERT_AUTH_SIGNATURE_HASH_ALG); }
    [[nodiscard]] long SetCertExchangedViaProtocol(bool value)
    {
        return found(SetFlag(FIELD_CERT_EXCHANGED_VIA_PROTOCOL, value));
    }
    [[nodiscard]] long GetCertExchangedViaProtocol(bool& value) const
    {
        return found(getFlag(FIELD_CERT_EXCHANGED_VIA_PROTOCOL, value));
    }
    bool HasCertExchangedViaProtocol() const { return HasAttribute(FIELD_CERT_EXCHANGED_VIA_PROTOCOL); }
    [[nodiscard]] long SetKSPName(const std::string& value) { return setText(FIELD_KSP_NAME, value); }
    [[nodiscard]] long GetKSPName(std::string& value) const { return getText(FIELD_KSP_NAME, value); }
    bool HasKSPName() const { return HasAttribute(FIELD_KSP_NAME); }

    // True when container, provider name and type and reader name are all present.
    bool IsSmartcardInfoPopulated() const;

    // CERTIFICATEINFO_ERROR_NO_DATA (and an empty vector) for an empty record.
    [[nodiscard]] long Serialize(std::vector<unsigned char>& out) const;
    // An empty input keeps the record; otherwise its fields are replaced, all or nothing.
    [[nodiscard]] long Deserialize(const std::vector<unsigned char>& in);
    // Copies by serializing the source and loading the bytes here. Assigning a record to itself
    // returns 0 even if it is empty, while another empty record gives
    // CERTIFICATEINFO_ERROR_NO_DATA and leaves this one as it was.
    [[nodiscard]] long Assign(const CCertificateInfoTlv& other);

private:
    // Counts TLV_ERROR_NO_MORE_DATA from the base class as success and passes other codes on
    // unchanged. A setter or getter that skipped it would report that code as a failure to callers
    // that test for 0.
    [[nodiscard]] static long found(long rc) { return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc; }
    // Shared by the text fields; the string goes to SetData as it is, with no check for empty
    // text.
    [[nodiscard]] long setText(FIELD field, const std::string& value) { return found(SetData(field, value)); }
    [[nodiscard]] long getText(FIELD field, std::string& value) const { return found(getVariableData(field, value)); }
};
