/*
 * Finds numbers by text without regard to letter case, through a hash table with linear probing.
 * An insertion first makes room if needed, then place puts the slot at the first free position
 * from its hash onward. Hashing and comparing must fold and cut the text alike, or equal texts
 * would miss each other.
 */
#include "Api/Config/FoldedTextIndex.h"

#include <cctype>

namespace
{

unsigned char folded(char c)
{
    // std::tolower is undefined for negative values other than EOF, so the byte is made unsigned
    // first.
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::string_view FoldedTextIndex::upToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

std::uint32_t FoldedTextIndex::hashOf(std::string_view text)
{
    // FNV-1a over the folded bytes, its bits mixed so that the low ones pick the slot.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text)
    {
        hash = (hash ^ folded(c)) * 0x100000001b3ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

bool FoldedTextIndex::equalFolded(std::string_view kept, std::string_view text)
{
    kept = upToNul(kept);
    if (kept.size() != text.size())
    {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        if (kept[at] != text[at] && folded(kept[at]) != folded(text[at]))
        {
            return false;
        }
    }
    return true;
}

void FoldedTextIndex::insert(std::string_view text, std::uint32_t value)
{
    // At most three slots in four are taken, so a probe soon meets a free one.
    if ((m_size + 1) * 4 > m_slots.size() * 3)
    {
        std::vector<Slot> old(m_slots.empty() ? 16 : m_slots.size() * 2, Slot{0, 0});
        old.swap(m_slots);
        for (const Slot& slot : old)
        {
            if (slot.valuePlusOne != 0)
            {
                // The stored hash is enough to move a slot, so growing needs no text from the
                // caller.
                place(slot);
            }
        }
    }
    place(Slot{hashOf(upToNul(text)), value + 1});
    ++m_size;
}

void FoldedTextIndex::place(Slot slot)
{
    // The mask works as a modulo because the size is a power of two, 16 doubled; the loop ends
    // because insert keeps some slots free.
    std::size_t at = slot.hash & (m_slots.size() - 1);
    while (m_slots[at].valuePlusOne != 0)
    {
        at = (at + 1) & (m_slots.size() - 1);
    }
    m_slots[at] = slot;
}

void FoldedTextIndex::clear()
{
    m_slots = {};
    m_size = 0;
}
