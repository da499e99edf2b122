/*
 * Keeps TLV attributes in list order and, beside them, a map from each type to the positions of
 * its attributes, so that lookups by type need no search. The two containers change together, in
 * append and Clear, and the rest of the code relies on them agreeing. Buffers are parsed and
 * written attribute by attribute, while the list copy and the lookups by type go through the
 * virtual reads and adds. Reading past the end yields TLV_ERROR_NO_MORE_DATA, which also serves as
 * the stop signal for loops over the list.
 */
#include "Common/IPC/CTLV.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CTLV::~CTLV() = default;

// Both containers must be emptied together; positions left in the map would point past the end of
// the list. Pointers handed out by GetSingleTLV dangle afterwards.
void CTLV::Clear()
{
    m_attributes.clear();
    m_occurrences.clear();
}

void CTLV::append(std::unique_ptr<CSingleTLV> attribute)
{
    std::uint16_t type = 0;
    // A constructed attribute always has a type.
    static_cast<void>(attribute->GetType(type));
    // The position is the list size before the push. Adding types 5, 7, 5 gives {0, 2} for type 5
    // and {1} for type 7, in ascending order.
    const auto index = static_cast<unsigned>(m_attributes.size());
    m_attributes.push_back(std::move(attribute));
    m_occurrences[type].push_back(index);
}

long CTLV::GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length, unsigned char* buffer) const
{
    if (index >= m_attributes.size())
    {
        return TLV_ERROR_NO_MORE_DATA;
    }
    return m_attributes[index]->GetAttribute(type, length, buffer);
}

long CTLV::GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& value) const
{
    if (index >= m_attributes.size())
    {
        return TLV_ERROR_NO_MORE_DATA;
    }
    return m_attributes[index]->GetAttribute(type, value);
}

long CTLV::GetAttribute(unsigned index, std::uint16_t& type, std::uint16_t& length, const unsigned char** data) const
{
    if (index >= m_attributes.size())
    {
        return TLV_ERROR_NO_MORE_DATA;
    }
    return m_attributes[index]->GetAttribute(type, length, data);
}

long CTLV::AddAttribute(std::uint16_t type, std::uint16_t length, const unsigned char* data)
{
    auto attribute = std::make_unique<CSingleTLV>();
    const long rc = attribute->SetAttribute(type, length, data);
    if (rc != 0)
    {
        return rc;
    }
    // Appended only once the value was accepted, so a refused value leaves the list as it was.
    append(std::move(attribute));
    return 0;
}

long CTLV::AddAttribute(std::uint16_t type, std::uint16_t value)
{
    auto attribute = std::make_unique<CSingleTLV>();
    // Setting a basic value cannot fail.
    static_cast<void>(attribute->SetAttribute(type, value));
    append(std::move(attribute));
    return 0;
}

long CTLV::SetTLV(const unsigned char* buffer, unsigned size)
{
    if (buffer == nullptr)
    {
        return TLV_ERROR_INVALID_BUFFER;
    }
    Clear();
    unsigned offset = 0;
    while (offset < size)
    {
        auto attribute = std::make_unique<CSingleTLV>();
        // Goes in as the bytes left and comes back as the bytes this attribute used. With size 20
        // and a first attribute of 8 bytes, the second is offered 12.
        unsigned consumed = size - offset;
        if (attribute->SetBuffer(buffer + offset, consumed) != 0)
        {
            Clear();
            return TLV_ERROR_INVALID_BUFFER;
        }
        offset += consumed;
        append(std::move(attribute));
    }
    return 0;
}

long CTLV::SetTLV(const CTLV& other)
{
    Clear();
    for (unsigned index = 0;; ++index)
    {
        std::uint16_t type = 0;
        long rc = 0;
        // IsBasicValue is also false past the end, so the end of other shows up in the byte read
        // below as TLV_ERROR_NO_MORE_DATA.
        if (other.IsBasicValue(index))
        {
            std::uint16_t value = 0;
            rc = other.GetAttribute(index, type, value);
            if (rc == 0)
            {
                // AddAttribute is virtual too, so a derived target can transform the values while
                // it takes them in.
                rc = AddAttribute(type, value);
            }
        }
        else
        {
            std::uint16_t length = 0;
            const unsigned char* data = nullptr;
            rc = other.GetAttribute(index, type, length, &data);
            if (rc == 0)
            {
                rc = AddAttribute(type, length, data);
            }
        }
        if (rc == TLV_ERROR_NO_MORE_DATA)
        {
            return 0;
        }
        if (rc != 0)
        {
            Clear();
            return rc;
        }
    }
}

long CTLV::GetTLV(unsigned char* buffer, unsigned& size) const
{
    if (buffer == nullptr && size != 0)
    {
        VQC_LOG_DEBUG('E', "NULL buffer passed with non-zero buffer length");
        return TLV_ERROR_BAD_PARAMETER;
    }
    // The sizes are summed before anything is written, so a buffer that is too small stays
    // untouched. Attributes of 8 and 12 bytes with a capacity of 16 set size to 20 and return
    // TLV_ERROR_INSUFFICIENT_BUFFER.
    unsigned long total = 0;
    for (const auto& attribute : m_attributes)
    {
        total += attribute->GetSize();
    }
    if (total > size)
    {
        size = static_cast<unsigned>(total);
        return TLV_ERROR_INSUFFICIENT_BUFFER;
    }
    unsigned offset = 0;
    for (const auto& attribute : m_attributes)
    {
        unsigned written = size - offset;
        // The total size was checked above, so each attribute fits.
        static_cast<void>(attribute->GetBuffer(buffer + offset, written));
        offset += written;
    }
    size = offset;
    return 0;
}

long CTLV::GetType(unsigned index, std::uint16_t& type) const
{
    if (index >= m_attributes.size())
    {
        return TLV_ERROR_NO_MORE_DATA;
    }
    return m_attributes[index]->GetType(type);
}

bool CTLV::IsBasicValue(unsigned index) const
{
    return index < m_attributes.size() && m_attributes[index]->IsBasicValue();
}

// With types 5, 7, 5 in the list, occurrence 1 of type 5 is index 2, and occurrence 2 gives -1.
long CTLV::findOccurrence(std::uint16_t type, unsigned occurrence) const
{
    const auto indexes = m_occurrences.find(type);
    if (indexes == m_occurrences.end() || occurrence >= indexes->second.size())
    {
        return -1;
    }
    return static_cast<long>(indexes->second[occurrence]);
}

long CTLV::GetInfoByType(std::uint16_t type, unsigned char* buffer, std::uint16_t& size, unsigned occurrence) const
{
    const long index = findOccurrence(type, occurrence);
    if (index < 0)
    {
        return TLV_ERROR_NO_ATTRIBUTE;
    }
    std::uint16_t foundType = 0;
    // The virtual read lets a derived list return its own form of the value; its errors, such as a
    // buffer that is too small, pass through unchanged.
    return GetAttribute(static_cast<unsigned>(index), foundType, size, buffer);
}

long CTLV::GetInfoByType(std::uint16_t type, const unsigned char*& data, std::uint16_t& size, unsigned occurrence) const
{
    const long index = findOccurrence(type, occurrence);
    if (index < 0)
    {
        return TLV_ERROR_NO_ATTRIBUTE;
    }
    std::uint16_t foundType = 0;
    return GetAttribute(static_cast<unsigned>(index), foundType, size, &data);
}

long CTLV::GetInfoByType(std::uint16_t type, std::uint16_t& value, unsigned occurrence) const
{
    const long index = findOccurrence(type, occurrence);
    if (index < 0)
    {
        return TLV_ERROR_NO_ATTRIBUTE;
    }
    std::uint16_t foundType = 0;
    return GetAttribute(static_cast<unsigned>(index), foundType, value);
}

bool CTLV::HasAttribute(std::uint16_t type) const
{
    const long index = findOccurrence(type, 0);
    if (index < 0)
    {
        return false;
    }
    std::uint16_t foundType = 0;
    std::uint16_t length = 0;
    // Probes with no buffer and zero capacity: lack of room still proves a byte attribute is
    // there. The cast picks the overload, as a bare nullptr would fit two of them.
    const long rc = GetAttribute(static_cast<unsigned>(index), foundType, length, static_cast<unsigned char*>(nullptr));
    return rc == 0 || rc == TLV_ERROR_INSUFFICIENT_BUFFER;
}

long CTLV::GetSingleTLV(unsigned index, CSingleTLV** attribute) const
{
    if (index >= m_attributes.size() || attribute == nullptr)
    {
        return TLV_ERROR_NO_MORE_DATA;
    }
    *attribute = m_attributes[index].get();
    // The pointer survives later additions, since a growing vector moves the owning pointers and
    // not the attributes.
    return 0;
}

long CTLV::GetSingleTLVByType(std::uint16_t type, CSingleTLV** attribute) const
{
    const long index = findOccurrence(type, 0);
    if (index < 0)
    {
        // An absent type is reported as TLV_ERROR_NO_MORE_DATA here, not as the
        // TLV_ERROR_NO_ATTRIBUTE of GetInfoByType.
        return TLV_ERROR_NO_MORE_DATA;
    }
    return GetSingleTLV(static_cast<unsigned>(index), attribute);
}

long CTLV::AddSingleTLV(CSingleTLV* attribute)
{
    if (attribute == nullptr)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    // The pointer must come from new and belong to no other owner, because the list deletes it.
    // Its type must already be set, as append indexes it now.
    append(std::unique_ptr<CSingleTLV>(attribute));
    return 0;
}

long CTLV::NextTLV(unsigned& index) const
{
    // Moves before checking, so a loop has to handle index 0 itself. With three attributes, index
    // 2 becomes 3 and the call reports the end.
    ++index;
    return index < m_attributes.size() ? 0 : TLV_ERROR_NO_MORE_DATA;
}

long CTLV::NextTLV(unsigned& index, std::uint16_t& type) const
{
    ++index;
    return GetType(index, type);
}

// Reading the last attribute fills the outputs and still returns TLV_ERROR_NO_MORE_DATA. With two
// attributes, a read at index 1 moves index to 2; a read at 2 returns the same code but leaves
// index alone, which tells the cases apart.
long CTLV::advance(unsigned& index, long readResult) const
{
    if (readResult != 0)
    {
        // The index stays put on failure, so the caller can retry the same attribute, for instance
        // with a larger buffer.
        return readResult;
    }
    ++index;
    return index < m_attributes.size() ? 0 : TLV_ERROR_NO_MORE_DATA;
}

long CTLV::GetNextAttribute(unsigned& index, std::uint16_t& type, std::uint16_t& value) const
{
    return advance(index, GetAttribute(index, type, value));
}

long CTLV::GetNextAttribute(unsigned& index, std::uint16_t& type, std::uint16_t& length, unsigned char* buffer) const
{
    return advance(index, GetAttribute(index, type, length, buffer));
}

long CTLV::GetNextAttribute(unsigned& index, std::uint16_t& type, std::uint16_t& length,
                            const unsigned char** data) const
{
    return advance(index, GetAttribute(index, type, length, data));
}

long CTLV::GetNextAttribute(unsigned& index, bool& basic, std::uint16_t& type, std::uint16_t& value,
                            std::uint16_t& length, unsigned char* buffer) const
{
    // Tells the caller which outputs to look at: value for a basic attribute, length and buffer
    // otherwise.
    basic = IsBasicValue(index);
    if (basic)
    {
        return advance(index, GetAttribute(index, type, value));
    }
    return advance(index, GetAttribute(index, type, length, buffer));
}
