#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/IPC/CTLV.h"
#include "IDataCrypt.h"
#include "StatusCodes.h"

// A TLV list bound to one IPC message: id, type, correlation record and reply flag.
// It turns itself into a frame and is built from a received one. With a data crypt
// every value is stored enciphered (basic values as enciphered 2-byte values), and
// the value reads decipher; serializing and parsing move the stored bytes as they are.
//
// Values of the message classes: strings with a terminating NUL (wide strings as
// 4-byte units), numbers in host byte order, repeated values as occurrences.
class CIPCTLV : protected CTLV, public CIpcResponseInfo
{
public:
    // A message that expects no reply.
    CIPCTLV(long& status, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, IDataCrypt::PFDataCryptCreate createCrypt);
    // A request whose reply goes to responseCB; TLV_ERROR_BAD_PARAMETER for null.
    CIPCTLV(long& status, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, IIpcResponseCB* responseCB,
            IDataCrypt::PFDataCryptCreate createCrypt);
    // The reply to the request that info came from.
    CIPCTLV(long& status, IPC_MESSAGE_ID id, IPC_MESSAGE_TYPE type, const CIpcResponseInfo& info,
            IDataCrypt::PFDataCryptCreate createCrypt);
    // Parses a received frame; checks neither magic, id nor type.
    CIPCTLV(long& status, const CIpcMessage& message, IDataCrypt::PFDataCryptCreate createCrypt);
    ~CIPCTLV() override;

    IPC_MESSAGE_ID getMessageId() const { return m_messageId; }
    IPC_MESSAGE_TYPE getMessageType() const { return m_messageType; }
    bool isResponse() const { return m_bResponse; }

    // Builds the frame; message is null on failure.
    [[nodiscard]] long getIpcMessage(CIpcMessage*& message) const;

    // With checkFrameSize the frame may not grow beyond 65535 bytes
    // (TLV_ERROR_IPC_MSG_MAX_SIZE_EXCEEDED, nothing added).
    [[nodiscard]] long AddAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data,
                                    bool checkFrameSize);
    [[nodiscard]] long AddAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data) override;
    [[nodiscard]] long AddAttribute(std::uint16_t type, std::uint16_t value) override;
    [[nodiscard]] long GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length,
                                    unsigned char* buffer) const override;
    [[nodiscard]] long GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& value) const override;
    [[nodiscard]] long GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length,
                                    const unsigned char** data) const override;

    [[nodiscard]] long addStringValue(std::uint16_t type, const std::string& value);
    [[nodiscard]] long addStringValue(std::uint16_t type, const std::wstring& value);
    [[nodiscard]] long addVectorValue(std::uint16_t type, const std::vector<unsigned char>& value);
    [[nodiscard]] long getStringValue(std::uint16_t type, std::string& value, unsigned occurrence = 0) const;
    [[nodiscard]] long getStringValue(std::uint16_t type, std::wstring& value, unsigned occurrence = 0) const;
    [[nodiscard]] long getVectorValue(std::uint16_t type, std::vector<unsigned char>& value,
                                      unsigned occurrence = 0) const;

protected:
    // The value helpers of the typed messages. Basic (16-bit) values: a flag is 1 or
    // 0, and any value other than 0 reads as true (an absent flag as false); an
    // enumeration or integer is set by getEnum only when read, and by
    // getEnumOrZero to 0 when it cannot be read. A last occurrence
    // (TLV_ERROR_NO_MORE_DATA) counts as success.
    [[nodiscard]] long addBool(std::uint16_t type, bool value);
    [[nodiscard]] long getBool(std::uint16_t type, bool& value) const;
    template <typename Value> [[nodiscard]] long getEnum(std::uint16_t type, Value& value) const
    {
        std::uint16_t read = 0;
        const long rc = getBasic(type, read);
        if (rc == 0)
        {
            value = static_cast<Value>(read);
        }
        return rc;
    }
    template <typename Value> [[nodiscard]] long getEnumOrZero(std::uint16_t type, Value& value) const
    {
        std::uint16_t read = 0;
        const long rc = getBasic(type, read);
        value = static_cast<Value>(rc == 0 ? read : 0);
        return rc;
    }

    // Adds and reads a 4- or 8-byte number in host byte order; a stored value longer
    // than the number gives TLV_ERROR_INSUFFICIENT_BUFFER.
    template <typename T> long addNumberValue(std::uint16_t type, const T& value)
    {
        return AddAttribute(type, sizeof(T), reinterpret_cast<const unsigned char*>(&value));
    }
    template <typename T> long getNumberValue(std::uint16_t type, T& value, unsigned occurrence = 0) const
    {
        T read{};
        std::uint16_t size = sizeof(T);
        const long rc = GetInfoByType(type, reinterpret_cast<unsigned char*>(&read), size, occurrence);
        if (rc == 0 || rc == TLV_ERROR_NO_MORE_DATA)
        {
            value = read;
            return 0;
        }
        return rc;
    }

    using CTLV::GetAttributeCount;
    using CTLV::GetInfoByType;
    using CTLV::HasAttribute;

private:
    [[nodiscard]] long createDataCrypt(IDataCrypt::PFDataCryptCreate createCrypt);
    // A basic value; TLV_ERROR_NO_MORE_DATA counts as success.
    [[nodiscard]] long getBasic(std::uint16_t type, std::uint16_t& value) const;
    // Finds the occurrence once and asks its value length through the buffer read:
    // TLV_ERROR_INSUFFICIENT_BUFFER with size and index set for a value to read,
    // 0 for an empty one, TLV_ERROR_NO_ATTRIBUTE without such an occurrence.
    [[nodiscard]] long sizeOfOccurrence(std::uint16_t type, unsigned occurrence, unsigned& index,
                                        std::uint16_t& size) const;

    IPC_MESSAGE_ID m_messageId;
    IPC_MESSAGE_TYPE m_messageType;
    bool m_bResponse = false;
    DataCryptPtr m_pDataCrypt;
};
