#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Values found by a text compared without letter case, as CStringUtils::toLower
// folds it (each byte through std::tolower, up to the first NUL). The index keeps no
// text: each value stands for a text that its caller keeps and hands over through
// textOf(value) when a look-up needs it. Beside each value a slot holds a hash of its
// text, so a look-up reads a kept text only for a likely match. Open addressing in
// one array of 8-byte slots, at most three in four of them taken.
class FoldedTextIndex
{
public:
    // The value whose text equals text without regard to case, if any.
    template <class TextOf> std::optional<std::uint32_t> find(std::string_view text, TextOf textOf) const
    {
        if (m_slots.empty())
        {
            return std::nullopt;
        }
        text = upToNul(text);
        const std::uint32_t hash = hashOf(text);
        for (std::size_t at = hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1))
        {
            const Slot& slot = m_slots[at];
            if (slot.valuePlusOne == 0)
            {
                return std::nullopt;
            }
            if (slot.hash == hash && equalFolded(textOf(slot.valuePlusOne - 1), text))
            {
                return slot.valuePlusOne - 1;
            }
        }
    }
    // Adds value for text; no value added before has that text.
    void insert(std::string_view text, std::uint32_t value);
    void clear();
    std::size_t size() const { return m_size; }

private:
    struct Slot
    {
        std::uint32_t hash;
        // 0 for a free slot.
        std::uint32_t valuePlusOne;
    };

    static std::string_view upToNul(std::string_view text);
    static std::uint32_t hashOf(std::string_view foldedOrNot);
    static bool equalFolded(std::string_view kept, std::string_view text);
    void place(Slot slot);

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};
