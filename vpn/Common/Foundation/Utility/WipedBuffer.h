#pragma once

#include <string.h>

#include <cstddef>
#include <memory>

// Overwrites size bytes at data with zeros where the compiler cannot drop the
// stores: the project's one way of wiping a secret it holds before the memory is
// released or reused (SecureString and WipedBuffer use it). Memory that a
// library owns and wipes is left to that library.
inline void SecureWipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0)
    {
        explicit_bzero(data, size);
    }
}

// A byte buffer for secrets: zero-filled when made, wiped with SecureWipe before
// it is released. Its storage is never null, even at size 0. Neither copied nor
// moved, so no copy of its bytes is left behind.
class WipedBuffer
{
public:
    explicit WipedBuffer(std::size_t size)
        : m_size(size), m_pData(std::make_unique<unsigned char[]>(size == 0 ? 1 : size))
    {
    }
    ~WipedBuffer() { SecureWipe(m_pData.get(), m_size); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    unsigned char* data() { return m_pData.get(); }
    const unsigned char* data() const { return m_pData.get(); }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    std::unique_ptr<unsigned char[]> m_pData;
};
