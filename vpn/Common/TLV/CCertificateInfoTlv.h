#pragma once

#include <string>
#include <vector>

#include "Common/TLV/CSmartTLV.h"

// The description of a certificate that the API hands to the agent: thumbprint,
// store, chain, smart-card data, Base64 forms and signature data, each an optional
// field. It travels serialized inside one byte attribute of a message. Each field
// is set once; the getters read the first occurrence.
class CCertificateInfoTlv : public CSmartTLV
{
public:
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
    CCertificateInfoTlv(long& status, const CCertificateInfoTlv& other);

    long SetThumbprint(const std::string& value) { return setText(FIELD_THUMBPRINT, value); }
    long GetThumbprint(std::string& value) const { return getText(FIELD_THUMBPRINT, value); }
    bool HasThumbprint() const { return HasAttribute(FIELD_THUMBPRINT); }
    long SetCertStore(const unsigned& value) { return found(SetFixedData(FIELD_CERT_STORE, value)); }
    long GetCertStore(unsigned& value) const { return found(getFixedData(FIELD_CERT_STORE, value)); }
    bool HasCertStore() const { return HasAttribute(FIELD_CERT_STORE); }
    long SetCertPKCS7(const std::vector<unsigned char>& value) { return found(SetData(FIELD_CERT_PKCS7, value)); }
    long GetCertPKCS7(std::vector<unsigned char>& value) const
    {
        return found(getVariableData(FIELD_CERT_PKCS7, value));
    }
    bool HasCertPKCS7() const { return HasAttribute(FIELD_CERT_PKCS7); }
    long SetContainerName(const std::string& value) { return setText(FIELD_CONTAINER_NAME, value); }
    long GetContainerName(std::string& value) const { return getText(FIELD_CONTAINER_NAME, value); }
    bool HasContainerName() const { return HasAttribute(FIELD_CONTAINER_NAME); }
    long SetProviderName(const std::string& value) { return setText(FIELD_PROVIDER_NAME, value); }
    long GetProviderName(std::string& value) const { return getText(FIELD_PROVIDER_NAME, value); }
    bool HasProviderName() const { return HasAttribute(FIELD_PROVIDER_NAME); }
    long SetProviderType(const unsigned long& value) { return found(SetFixedData(FIELD_PROVIDER_TYPE, value)); }
    long GetProviderType(unsigned long& value) const { return found(getFixedData(FIELD_PROVIDER_TYPE, value)); }
    bool HasProviderType() const { return HasAttribute(FIELD_PROVIDER_TYPE); }
    long SetFromSmartcard(bool value) { return found(SetFlag(FIELD_FROM_SMARTCARD, value)); }
    long GetFromSmartcard(bool& value) const { return found(getFlag(FIELD_FROM_SMARTCARD, value)); }
    bool HasFromSmartcard() const { return HasAttribute(FIELD_FROM_SMARTCARD); }
    long SetReaderName(const std::string& value) { return setText(FIELD_READER_NAME, value); }
    long GetReaderName(std::string& value) const { return getText(FIELD_READER_NAME, value); }
    bool HasReaderName() const { return HasAttribute(FIELD_READER_NAME); }
    long SetCertStoreMultiCertAuth(const std::string& value)
    {
        return setText(FIELD_CERT_STORE_MULTI_CERT_AUTH, value);
    }
    long GetCertStoreMultiCertAuth(std::string& value) const
    {
        return getText(FIELD_CERT_STORE_MULTI_CERT_AUTH, value);
    }
    bool HasCertStoreMultiCertAuth() const { return HasAttribute(FIELD_CERT_STORE_MULTI_CERT_AUTH); }
    long SetCertBase64(const std::string& value) { return setText(FIELD_CERT_BASE64, value); }
    long GetCertBase64(std::string& value) const { return getText(FIELD_CERT_BASE64, value); }
    bool HasCertBase64() const { return HasAttribute(FIELD_CERT_BASE64); }
    long SetCertFormat(const std::string& value) { return setText(FIELD_CERT_FORMAT, value); }
    long GetCertFormat(std::string& value) const { return getText(FIELD_CERT_FORMAT, value); }
    bool HasCertFormat() const { return HasAttribute(FIELD_CERT_FORMAT); }
    long SetCertAuthSignatureBase64(const std::string& value)
    {
        return setText(FIELD_CERT_AUTH_SIGNATURE_BASE64, value);
    }
    long GetCertAuthSignatureBase64(std::string& value) const
    {
        return getText(FIELD_CERT_AUTH_SIGNATURE_BASE64, value);
    }
    bool HasCertAuthSignatureBase64() const { return HasAttribute(FIELD_CERT_AUTH_SIGNATURE_BASE64); }
    long SetCertAuthSignatureHashAlg(const std::string& value)
    {
        return setText(FIELD_CERT_AUTH_SIGNATURE_HASH_ALG, value);
    }
    long GetCertAuthSignatureHashAlg(std::string& value) const
    {
        return getText(FIELD_CERT_AUTH_SIGNATURE_HASH_ALG, value);
    }
    bool HasCertAuthSignatureHashAlg() const { return HasAttribute(FIELD_CERT_AUTH_SIGNATURE_HASH_ALG); }
    long SetCertExchangedViaProtocol(bool value) { return found(SetFlag(FIELD_CERT_EXCHANGED_VIA_PROTOCOL, value)); }
    long GetCertExchangedViaProtocol(bool& value) const
    {
        return found(getFlag(FIELD_CERT_EXCHANGED_VIA_PROTOCOL, value));
    }
    bool HasCertExchangedViaProtocol() const { return HasAttribute(FIELD_CERT_EXCHANGED_VIA_PROTOCOL); }
    long SetKSPName(const std::string& value) { return setText(FIELD_KSP_NAME, value); }
    long GetKSPName(std::string& value) const { return getText(FIELD_KSP_NAME, value); }
    bool HasKSPName() const { return HasAttribute(FIELD_KSP_NAME); }

    // True when container, provider name and type and reader name are all present.
    bool IsSmartcardInfoPopulated() const;

    // CERTIFICATEINFO_ERROR_NO_DATA (and an empty vector) for an empty record.
    long Serialize(std::vector<unsigned char>& out) const;
    // An empty input keeps the record; otherwise its fields are replaced, all or nothing.
    long Deserialize(const std::vector<unsigned char>& in);
    long Assign(const CCertificateInfoTlv& other);

private:
    static long found(long rc) { return rc == TLV_ERROR_NO_MORE_DATA ? 0 : rc; }
    long setText(FIELD field, const std::string& value) { return found(SetData(field, value)); }
    long getText(FIELD field, std::string& value) const { return found(getVariableData(field, value)); }
};
