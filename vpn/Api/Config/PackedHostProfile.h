#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <string_view>

class HostProfile;

// A host entry in the compact form in which the profile manager keeps the entries
// it has read: one block of bytes with the entry's flags and a bit for each text and
// list it has, then each of its non-empty texts led by its length, then each of its
// non-empty lists led by its count. The block belongs to the
// memory resource it was packed into, which frees it with all the others; this is
// only a view of it, and reading it allocates nothing. An entry becomes a HostProfile
// again only for a caller that asks for one.
class PackedHostProfile
{
public:
    // The texts of one packed list, in document order.
    class Texts
    {
    public:
        class Iterator
        {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            using pointer = const std::string_view*;
            using reference = std::string_view;

            Iterator() = default;
            std::string_view operator*() const;
            Iterator& operator++();
            Iterator operator++(int);
            // Iterators of one list are equal when as many texts are left after them.
            bool operator==(const Iterator& other) const { return m_left == other.m_left; }

        private:
            friend class Texts;
            Iterator(const unsigned char* at, std::size_t left) : m_at(at), m_left(left) {}

            const unsigned char* m_at = nullptr;
            std::size_t m_left = 0;
        };

        Iterator begin() const { return Iterator(m_first, m_count); }
        Iterator end() const { return Iterator(nullptr, 0); }
        bool empty() const { return m_count == 0; }
        std::size_t size() const { return m_count; }

    private:
        friend class PackedHostProfile;
        Texts(const unsigned char* first, std::size_t count) : m_first(first), m_count(count) {}

        const unsigned char* m_first;
        std::size_t m_count;
    };

    // Packs every value and list of entry (not the reader's active element) into
    // memory taken from arena; the view is valid while that memory is.
    static PackedHostProfile pack(const HostProfile& entry, std::pmr::memory_resource& arena);

    std::string_view hostName() const;
    // The host address, or the host name when the entry has none, as getHostAddress.
    std::string_view hostAddress() const;
    std::string_view primaryProtocol() const;
    Texts backupServers() const;
    Texts loadBalancingServers() const;
    // A HostProfile with every packed value and list.
    std::unique_ptr<HostProfile> unpack() const;

private:
    explicit PackedHostProfile(const unsigned char* data) : m_data(data) {}

    // Where the field at position index (the texts, then the lists) starts in the
    // block; null when the entry leaves it out as empty.
    const unsigned char* field(std::size_t index) const;
    // The text at position index of the packed texts.
    std::string_view text(std::size_t index) const;
    // The list at position index of the packed lists.
    Texts list(std::size_t index) const;

    const unsigned char* m_data;
};
