#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Catalogue fixtures compiled from fixtures/*.po by the build, and a temporary
// directory tree to install them in as <dir>/<locale>/LC_MESSAGES/<domain>.mo.
namespace l10n_test
{

inline std::string fixtureBytes(const std::string& name)
{
    std::ifstream in(std::string(VQC_L10N_FIXTURE_DIR) + "/" + name + ".mo", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t wordAt(const std::string& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof(word));
    return word;
}

inline void setWordAt(std::string& bytes, std::size_t offset, std::uint32_t word)
{
    std::memcpy(bytes.data() + offset, &word, sizeof(word));
}

class CatalogTree
{
public:
    CatalogTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqc-l10n-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    ~CatalogTree() { std::filesystem::remove_all(m_root); }
    CatalogTree(const CatalogTree&) = delete;
    CatalogTree& operator=(const CatalogTree&) = delete;

    const std::string& root() const { return m_root; }

    void install(const std::string& locale, const std::string& domain, const std::string& bytes) const
    {
        const std::filesystem::path folder = std::filesystem::path(m_root) / locale / "LC_MESSAGES";
        std::filesystem::create_directories(folder);
        // Written aside and renamed into place, as an installer does: a catalogue
        // in use stays mapped and must not change under the reader.
        const std::filesystem::path target = folder / (domain + ".mo");
        const std::filesystem::path staged = folder / (domain + ".mo.new");
        {
            std::ofstream out(staged, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::filesystem::rename(staged, target);
    }

private:
    std::string m_root;
};

// Sets (or, for null, unsets) an environment variable for the life of a scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_hadValue = old != nullptr;
        m_old = m_hadValue ? old : "";
        set(value);
    }
    ~ScopedEnv() { set(m_hadValue ? m_old.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) const
    {
        if (value != nullptr)
        {
            ::setenv(m_name.c_str(), value, 1);
        }
        else
        {
            ::unsetenv(m_name.c_str());
        }
    }

    std::string m_name;
    std::string m_old;
    bool m_hadValue = false;
};

} // namespace l10n_test
