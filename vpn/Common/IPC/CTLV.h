#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Common/IPC/CSingleTLV.h"

// An ordered list of TLV attributes with a compact big-endian wire form: the
// attributes back to back, no count or header. Several attributes may share a
// type; the n-th occurrence of a type (from 0) is its n-th attribute in list order.
//
// The value reads and adds are virtual so that a derived list can keep its values
// transformed (an encrypting IPC message); the lookups by type, HasAttribute,
// GetNextAttribute and the list copy go through them. Parsing, serializing and the
// kind, type and position queries work on the stored attributes directly.
class CTLV
{
public:
    CTLV() = default;
    virtual ~CTLV();
    CTLV(const CTLV&) = delete;
    CTLV& operator=(const CTLV&) = delete;

    [[nodiscard]] virtual long GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length,
                                            unsigned char* buffer) const;
    [[nodiscard]] virtual long GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& value) const;
    [[nodiscard]] virtual long GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length,
                                            const unsigned char** data) const;
    [[nodiscard]] virtual long AddAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data);
    [[nodiscard]] virtual long AddAttribute(std::uint16_t type, std::uint16_t value);

    void Clear();
    // Replaces the list by the attributes parsed from size bytes, all or nothing:
    // TLV_ERROR_INVALID_BUFFER leaves the list empty (or unchanged for a null buffer).
    [[nodiscard]] long SetTLV(const unsigned char* buffer, unsigned size);
    // Replaces the list by a copy of other, read through other's virtual reads.
    [[nodiscard]] long SetTLV(const CTLV& other);
    // Serializes; size in: capacity, out: bytes written or needed. A null buffer with
    // size 0 asks for the size.
    [[nodiscard]] long GetTLV(unsigned char* buffer, unsigned& size) const;

    [[nodiscard]] long GetType(unsigned index, std::uint16_t& type) const;
    bool IsBasicValue(unsigned index) const;
    unsigned GetAttributeCount() const { return static_cast<unsigned>(m_attributes.size()); }

    // The n-th occurrence of type: its value bytes (size in: capacity, out: length),
    // a pointer to them, or its basic value. TLV_ERROR_NO_ATTRIBUTE when absent.
    [[nodiscard]] long GetInfoByType(std::uint16_t type, unsigned char* buffer, std::uint16_t& size,
                                     unsigned occurrence = 0) const;
    [[nodiscard]] long GetInfoByType(std::uint16_t type, const unsigned char*& data, std::uint16_t& size,
                                     unsigned occurrence = 0) const;
    [[nodiscard]] long GetInfoByType(std::uint16_t type, std::uint16_t& value, unsigned occurrence = 0) const;
    // True when the first attribute of the type is a byte attribute (of any length).
    bool HasAttribute(std::uint16_t type) const;

    // The attribute stays the list's; its type must not be changed, since the
    // lookups by type index the attributes by the types they were added with.
    [[nodiscard]] long GetSingleTLV(unsigned index, CSingleTLV** attribute) const;
    [[nodiscard]] long GetSingleTLVByType(std::uint16_t type, CSingleTLV** attribute) const;
    // Appends, taking ownership.
    [[nodiscard]] long AddSingleTLV(CSingleTLV* attribute);

    [[nodiscard]] long NextTLV(unsigned& index) const;
    [[nodiscard]] long NextTLV(unsigned& index, std::uint16_t& type) const;

    // Read the attribute at index; on success index advances and the result is 0
    // while attributes follow, TLV_ERROR_NO_MORE_DATA after the last one.
    [[nodiscard]] long GetNextAttribute(unsigned& index, std::uint16_t& type, std::uint16_t& value) const;
    [[nodiscard]] long GetNextAttribute(unsigned& index, std::uint16_t& type, std::uint16_t& length,
                                        unsigned char* buffer) const;
    [[nodiscard]] long GetNextAttribute(unsigned& index, std::uint16_t& type, std::uint16_t& length,
                                        const unsigned char** data) const;
    [[nodiscard]] long GetNextAttribute(unsigned& index, bool& basic, std::uint16_t& type, std::uint16_t& value,
                                        std::uint16_t& length, unsigned char* buffer) const;

protected:
    // Index of the n-th attribute of the type, or -1; no walk of the list.
    [[nodiscard]] long findOccurrence(std::uint16_t type, unsigned occurrence) const;

private:
    [[nodiscard]] long advance(unsigned& index, long readResult) const;
    // Appends the attribute and indexes it under its type.
    void append(std::unique_ptr<CSingleTLV> attribute);

    std::vector<std::unique_ptr<CSingleTLV>> m_attributes;
    // The indexes of each type's attributes in list order: entry n of a type is its
    // n-th occurrence.
    std::unordered_map<std::uint16_t, std::vector<unsigned>> m_occurrences;
};
