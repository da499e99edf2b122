/*
 * Makes a uniquely named directory under the system's temporary path and writes and reads whole
 * files in it by name. The object owns the directory, so copying is deleted: the first copy to go
 * would remove the files under the other.
 */
#pragma once

// A temporary folder for the tests' files, removed with everything in it when the
// object goes.
//
//     codesign_test::TempFolder folder;
//     std::string path = folder.write("tool.sh", text);

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace codesign_test
{

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqc-codesign-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the name is only final after this call.
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempFolder()
    {
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& name) const { return m_path + "/" + name; }

    template <class Contents> std::string write(const std::string& name, const Contents& contents) const
    {
        // The unnamed stream is closed at the end of this statement, so the contents are flushed
        // before the path is returned.
        std::ofstream(path(name), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
        return path(name);
    }

    std::string read(const std::string& name) const
    {
        std::ifstream file(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_path;
};

} // namespace codesign_test
