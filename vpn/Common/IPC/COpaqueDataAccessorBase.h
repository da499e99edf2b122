#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "StatusCodes.h"

// Typed access to a record of optional numbered fields. Derived records store and
// fetch the bytes through the two helpers; the templates lay strings (without NUL),
// byte vectors, numbers (host byte order) and one-byte flags over them.
class COpaqueDataAccessorBase
{
public:
    virtual ~COpaqueDataAccessorBase() = default;

    [[nodiscard]] virtual long setDataHelper(unsigned id, const unsigned char* data, unsigned long length) = 0;
    // size in: capacity, out: the value length. A null buffer asks for the size;
    // GLOBAL_ERROR_INSUFFICIENT_BUFFER when the value is longer than the capacity.
    [[nodiscard]] virtual long getDataHelper(unsigned id, unsigned char* buffer, unsigned long& size,
                                             unsigned occurrence, unsigned reserved) const = 0;

    [[nodiscard]] long SetData(unsigned id, const std::string& value)
    {
        return setLogged(id, reinterpret_cast<const unsigned char*>(value.data()), value.size());
    }
    [[nodiscard]] long SetData(unsigned id, const std::vector<unsigned char>& value)
    {
        return setLogged(id, value.data(), value.size());
    }

    // Replaces target by the whole value (NUL bytes included); target unchanged on failure.
    [[nodiscard]] long getVariableData(unsigned id, std::string& target, unsigned occurrence = 0) const
    {
        unsigned long size = 0;
        long rc = sizeQuery(id, size, occurrence);
        if (rc != 0)
        {
            return rc;
        }
        std::string read(size, '\0');
        rc = readLogged(id, reinterpret_cast<unsigned char*>(read.data()), size, occurrence);
        if (rc == 0)
        {
            target.swap(read);
        }
        wipe(read);
        return rc;
    }
    [[nodiscard]] long getVariableData(unsigned id, std::vector<unsigned char>& target, unsigned occurrence = 0) const
    {
        unsigned long size = 0;
        long rc = sizeQuery(id, size, occurrence);
        if (rc != 0)
        {
            return rc;
        }
        target.resize(size);
        return readLogged(id, target.data(), size, occurrence);
    }

    // A number of exactly sizeof(T) bytes; GLOBAL_ERROR_UNEXPECTED for a shorter
    // field (whose bytes have been copied), GLOBAL_ERROR_INSUFFICIENT_BUFFER for a longer one.
    template <typename T> long getFixedData(unsigned id, T& target, unsigned occurrence = 0) const
    {
        unsigned long size = sizeof(T);
        const long rc = readLogged(id, reinterpret_cast<unsigned char*>(&target), size, occurrence);
        if (rc != 0)
        {
            return rc;
        }
        if (size != sizeof(T))
        {
            VQC_LOG_DEBUG('E', "Invalid size");
            return GLOBAL_ERROR_UNEXPECTED;
        }
        return 0;
    }
    template <typename T> long SetFixedData(unsigned id, const T& value)
    {
        return setLogged(id, reinterpret_cast<const unsigned char*>(&value), sizeof(T));
    }

    // A one-byte flag: false first, then true for a non-zero byte (an empty field is false).
    [[nodiscard]] long getFlag(unsigned id, bool& target, unsigned occurrence = 0) const
    {
        target = false;
        unsigned char byte = 0;
        unsigned long size = 1;
        const long rc = readLogged(id, &byte, size, occurrence);
        if (rc == 0)
        {
            target = size == 1 && byte != 0;
        }
        return rc;
    }
    [[nodiscard]] long SetFlag(unsigned id, bool value)
    {
        const unsigned char byte = value ? 1 : 0;
        return setLogged(id, &byte, 1);
    }

private:
    [[nodiscard]] long setLogged(unsigned id, const unsigned char* data, unsigned long length)
    {
        const long rc = setDataHelper(id, length == 0 ? nullptr : data, length);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpaqueDataAccessorBase::setDataHelper", static_cast<unsigned>(rc), nullptr,
                                nullptr);
        }
        return rc;
    }
    [[nodiscard]] long sizeQuery(unsigned id, unsigned long& size, unsigned occurrence) const
    {
        size = 0;
        const long rc = getDataHelper(id, nullptr, size, occurrence, 0);
        if (rc != 0 && rc != GLOBAL_ERROR_INSUFFICIENT_BUFFER)
        {
            VQC_LOG_RETURN_CODE('E', "COpaqueDataAccessorBase::getDataHelper", static_cast<unsigned>(rc), nullptr,
                                nullptr);
            return rc;
        }
        return 0;
    }
    [[nodiscard]] long readLogged(unsigned id, unsigned char* buffer, unsigned long& size, unsigned occurrence) const
    {
        if (size == 0)
        {
            return getDataHelper(id, nullptr, size, occurrence, 0);
        }
        const long rc = getDataHelper(id, buffer, size, occurrence, 0);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpaqueDataAccessorBase::getDataHelper", static_cast<unsigned>(rc), nullptr,
                                nullptr);
        }
        return rc;
    }
    static void wipe(std::string& text) { SecureWipe(text.data(), text.size()); }
};
