#pragma once

#include <string>

class CCodeSignTlv;

// A signed file: an ELF program or library, a shell script or an XML document
// that carries its signing time and original name inside its signed part and a
// code-sign block behind it. Every operation returns a status code (0 for
// success).
class ISignFileInterface
{
public:
    virtual ~ISignFileInterface() = default;

    // Loads and parses the file.
    [[nodiscard]] virtual long Open(const char* path) = 0;
    // The signed part: a pointer into the loaded bytes, valid until the next Open
    // or the object's end.
    [[nodiscard]] virtual long GetBinary(const unsigned char*& data, unsigned int& length) = 0;
    // Copies the file's code-sign block into block.
    [[nodiscard]] virtual long GetTlv(CCodeSignTlv& block) = 0;
    // Replaces the file's code-sign block by a copy of block.
    [[nodiscard]] virtual long SetTlv(const CCodeSignTlv& block) = 0;
    // Writes the signed part followed by the current block.
    [[nodiscard]] virtual long Write(const char* path) = 0;
    // The signing time, seconds since 1970-01-01 UTC.
    [[nodiscard]] virtual long SetTimestamp(unsigned long time) = 0;
    [[nodiscard]] virtual long GetTimestamp(unsigned long& time) = 0;
    // The original file name (object name).
    [[nodiscard]] virtual long SetObjname(const std::string& name) = 0;
    [[nodiscard]] virtual long GetObjname(std::string& name) = 0;
};
