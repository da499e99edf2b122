/*
 * Translates messages from binary gettext catalogues (.mo files) that it maps read-only into
 * memory. A domain must first be bound to a directory with bindtextdomain; the lookup functions
 * then all go through vqc_dcngettext, which turns the locale into a list of candidates, loads the
 * first usable catalogue and searches it. When a step fails, the caller gets its own message text
 * back. Bindings and the current domain are process-wide and used without a lock, so callers must
 * keep calls from overlapping. Translations point into the mapping and end with it, at unmapdb or
 * when another catalogue replaces it.
 */
#include "Common/i18n/GettextReader.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace GettextReader
{
namespace
{

// The number that opens a .mo file. Read in the wrong byte order it appears as the second
// constant, which shows that every word of the file must be swapped.
constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kMagicSwapped = 0xDE120495;
// Longest domain, directory, locale text and catalogue path, NUL included.
constexpr std::size_t kTextField = 4096;
constexpr std::size_t kCandidateField = 8192;
// 1 MiB, or 1048576 bytes; a file of exactly this size is still accepted.
constexpr std::size_t kMaxCatalogSize = 0x100000;
constexpr const char* kDefaultDomain = "messages";
// The index is the category number, following glibc's numbering on Linux from LC_CTYPE 0 to
// LC_MESSAGES 5, so the order must not change. The names also serve as directory names in the
// catalogue path.
constexpr const char* kCategoryNames[] = {"LC_CTYPE",   "LC_NUMERIC",  "LC_TIME",
                                          "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES"};
constexpr int kCategoryCount = sizeof(kCategoryNames) / sizeof(kCategoryNames[0]);

// One string of a catalogue: its length and its first character inside the mapping.
struct Entry
{
    std::size_t length;
    const char* text;
};

// A text domain bound to a directory, with the catalogue loaded for it.
struct Binding
{
    std::string domain;
    std::string directory;
    // Owned by the binding and unmapped by release. The entries and the header point into it, so
    // they must never outlive it.
    void* mapping = nullptr;
    std::size_t mappingSize = 0;
    // 0 means nothing is loaded, or a new load is wanted.
    std::uint32_t magic = 0;
    std::uint32_t revision = 0;
    std::int32_t count = 0;
    // Parallel to translations: the same index gives a message and its translation, which search
    // relies on.
    std::vector<Entry> ids;
    std::vector<Entry> translations;
    const char* header = nullptr;
    std::optional<std::string> charset;
    // The file the mapping came from, so that a locale that resolves to another
    // file loads that file instead of keeping this one.
    std::string loadedPath;
    // The category and locale text of the domain's last successful load: a lookup
    // with the same ones uses the loaded catalogue without a file system call. Each
    // domain keeps its own, so lookups that alternate between domains stay cached.
    std::optional<std::string> cachedCategory;
    std::string cachedLocale;

    Binding() = default;
    // A copy would own the same mapping and unmap it a second time.
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    ~Binding();
};

struct ReaderState
{
    // Most recently created first; bindings live until the process ends.
    std::list<Binding> bindings;
    std::string currentDomain = kDefaultDomain;
};

// Built on first use, so a lookup made while other static objects are still being constructed
// finds a ready state.
ReaderState& state()
{
    static ReaderState readerState;
    return readerState;
}

// Returns the binding to the unloaded state but keeps domain and directory, so a later lookup can
// load again. The cached category and locale stay too; magic 0 is what stops them from counting as
// a hit. Calling it twice does no harm, because the mapping is null the second time.
void release(Binding& binding)
{
    if (binding.mapping != nullptr && binding.mapping != MAP_FAILED)
    {
        ::munmap(binding.mapping, binding.mappingSize);
    }
    binding.mapping = nullptr;
    binding.mappingSize = 0;
    binding.magic = 0;
    binding.revision = 0;
    binding.count = 0;
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    std::vector<Entry>().swap(binding.ids);
    std::vector<Entry>().swap(binding.translations);
    binding.header = nullptr;
    binding.charset.reset();
    binding.loadedPath.clear();
}

Binding::~Binding()
{
    release(*this);
}

// The pointer stays valid when further domains are bound, because a std::list does not move its
// elements.
Binding* findBinding(const char* domain)
{
    for (Binding& binding : state().bindings)
    {
        if (binding.domain == domain)
        {
            return &binding;
        }
    }
    return nullptr;
}

// Copies with memcpy because offsets come from the file and need not be aligned. The caller must
// have made sure that four bytes are there.
std::uint32_t readWord(const unsigned char* data, std::size_t offset, bool swapped)
{
    std::uint32_t word = 0;
    std::memcpy(&word, data + offset, sizeof(word));
    return swapped ? __builtin_bswap32(word) : word;
}

// Fills one string table, checking that every string and its terminating NUL
// lie inside the file and that the NUL is really there.
bool readTable(const unsigned char* data, std::size_t size, std::uint32_t offset, std::int32_t count, bool swapped,
               std::vector<Entry>& table)
{
    table.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Each table entry takes 8 bytes, the length followed by the start offset. With a table at
        // offset 28, entry 3 lies at 28 + 24 = 52.
        const std::size_t position = offset + 8 * static_cast<std::size_t>(i);
        const std::uint32_t length = readWord(data, position, swapped);
        const std::uint32_t start = readWord(data, position + 4, swapped);
        // The length does not count the NUL, so a string at 100 with length 5 must have its NUL at
        // 105. Adding in 64 bits keeps a start near 4 GiB from wrapping round to a small offset
        // that would pass the check.
        const std::uint64_t terminator = static_cast<std::uint64_t>(start) + length;
        if (terminator >= size || data[terminator] != '\0')
        {
            return false;
        }
        table.push_back({length, reinterpret_cast<const char*>(data + start)});
    }
    return true;
}

// Reads the header fields and both string tables of a mapped catalogue.
bool parseCatalog(Binding& binding, const unsigned char* data, std::size_t size)
{
    // The last header word read here starts at byte 16 and ends at 20.
    if (size < 20)
    {
        return false;
    }
    // Relies on loadFile having set magic before the call.
    const bool swapped = binding.magic == kMagicSwapped;
    binding.revision = readWord(data, 4, swapped);
    const std::uint32_t count = readWord(data, 8, swapped);
    const std::uint64_t idsOffset = readWord(data, 12, swapped);
    const std::uint64_t translationsOffset = readWord(data, 16, swapped);
    if (count > INT32_MAX)
    {
        return false;
    }
    const std::uint64_t tableBytes = 8 * static_cast<std::uint64_t>(count);
    // Both tables must lie wholly inside the file before readTable touches them: 3 strings need 24
    // bytes per table. The sums are 64-bit and cannot overflow. This also bounds the count, and so
    // the memory that readTable reserves.
    if (idsOffset + tableBytes > size || translationsOffset + tableBytes > size)
    {
        return false;
    }
    binding.count = static_cast<std::int32_t>(count);
    return readTable(data, size, static_cast<std::uint32_t>(idsOffset), binding.count, swapped, binding.ids) &&
           readTable(data, size, static_cast<std::uint32_t>(translationsOffset), binding.count, swapped,
                     binding.translations);
}

// The translation of id in the binding's catalogue, or null.
const char* search(const Binding& binding, const char* id)
{
    if (binding.count <= 0)
    {
        return nullptr;
    }
    // The binary search needs the ids in strcmp order, as the .mo format prescribes. The order is
    // not checked while loading; in an unsorted file some messages would simply not be found.
    const auto match =
        std::lower_bound(binding.ids.begin(), binding.ids.end(), id,
                         [](const Entry& entry, const char* key) { return std::strcmp(entry.text, key) < 0; });
    if (match == binding.ids.end() || std::strcmp(match->text, id) != 0)
    {
        return nullptr;
    }
    return binding.translations[static_cast<std::size_t>(match - binding.ids.begin())].text;
}

// Maps the catalogue file at path into the (cleared) binding. On failure the
// binding is left cleared.
bool loadFile(Binding& binding, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat status
    {
    };
    unsigned char start[8] = {};
    std::uint32_t magic = 0;
    // The order matters: size and file type are checked before eight bytes are read, and magic and
    // revision before anything is mapped. A file that fails any test leaves mapping at MAP_FAILED
    // and takes the same exit as a failed mmap.
    const bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 8 &&
                        static_cast<std::uint64_t>(status.st_size) <= kMaxCatalogSize &&
                        ::pread(fd, start, sizeof(start), 0) == static_cast<ssize_t>(sizeof(start)) &&
                        check_ver_magic(start, sizeof(start), &magic) == 0;
    void* mapping = MAP_FAILED;
    const std::size_t size = usable ? static_cast<std::size_t>(status.st_size) : 0;
    if (usable)
    {
        // The mapping stays valid after the descriptor is closed, so the binding need not keep one
        // open.
        mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (mapping == MAP_FAILED)
    {
        return false;
    }
    // Stored before parsing, so that release can unmap the file if parsing fails or memory runs
    // out.
    binding.mapping = mapping;
    binding.mappingSize = size;
    binding.magic = magic;
    bool parsed = false;
    try
    {
        parsed = parseCatalog(binding, static_cast<const unsigned char*>(mapping), size);
        if (parsed)
        {
            binding.header = search(binding, "");
            const char* charset = binding.header != nullptr ? std::strstr(binding.header, "charset=") : nullptr;
            if (charset != nullptr)
            {
                charset += std::strlen("charset=");
                // Takes the text up to the end of the line: "charset=UTF-8" followed by a newline
                // gives "UTF-8".
                binding.charset.emplace(charset, std::strcspn(charset, "\n"));
            }
            binding.loadedPath = path;
        }
    }
    catch (const std::bad_alloc&)
    {
        parsed = false;
    }
    if (!parsed)
    {
        release(binding);
    }
    return parsed;
}

// Tries each entry of the ':'-separated candidate list in order.
bool loadCatalog(Binding& binding, const std::string& candidates, const char* category)
{
    std::size_t begin = 0;
    // The test is <= because begin ends up one past the size after the last entry. For "de_DE:de"
    // begin goes 0, 6, 9, and 9 > 8 ends the loop.
    while (begin <= candidates.size())
    {
        std::size_t end = candidates.find(':', begin);
        if (end == std::string::npos)
        {
            end = candidates.size();
        }
        const std::string entry = candidates.substr(begin, end - begin);
        begin = end + 1;
        if (entry.empty())
        {
            continue;
        }
        // These locales mean untranslated text, so the search stops here and later entries are not
        // tried.
        if (entry == "C" || entry == "POSIX")
        {
            return false;
        }
        // A '/' would change the layout directory/locale/category/domain.mo, so such a candidate
        // is skipped. A domain with a '/' can be bound but never finds a catalogue.
        if (entry.find('/') != std::string::npos || std::strchr(category, '/') != nullptr ||
            binding.domain.find('/') != std::string::npos)
        {
            continue;
        }
        const std::string path = binding.directory + "/" + entry + "/" + category + "/" + binding.domain + ".mo";
        struct stat status
        {
        };
        // Tested before anything is released, so a candidate without a file does not cost the
        // binding its loaded catalogue.
        if (path.size() >= kTextField || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        {
            continue;
        }
        // The wanted file is already mapped, so translations handed out earlier stay valid. After
        // bindtextdomain magic is 0, which forces a new load even for the same path.
        if (binding.mapping != nullptr && binding.magic != 0 && binding.loadedPath == path)
        {
            return true;
        }
        // loadFile expects a cleared binding. From here on the former catalogue is gone even if
        // the new file proves unusable and the next candidate has to be tried.
        release(binding);
        if (loadFile(binding, path))
        {
            return true;
        }
    }
    return false;
}

// The locale the environment selects for messages; "C" when the environment names
// a locale that is not installed.
std::string environmentLocale()
{
    std::string name;
    // Answering "C" makes loadCatalog give up at once, so an uninstalled locale yields
    // untranslated messages.
    return environmentMessagesLocale(name) ? name : "C";
}

// The ':'-separated catalogue candidates for a locale name such as "de_DE.UTF-8".
std::string buildCandidates(const std::string& name)
{
    if (name.size() >= kCandidateField)
    {
        return name;
    }
    std::string language = name;
    std::optional<std::string> modifier;
    std::optional<std::string> codeset;
    std::optional<std::string> territory;
    const auto splitAt = [&language](char separator, std::optional<std::string>& part)
    {
        const std::size_t position = language.rfind(separator);
        if (position != std::string::npos)
        {
            part = language.substr(position + 1);
            language.erase(position);
        }
    };
    // The parts are cut from the end, so the order is fixed: "de_DE.UTF-8@euro" loses "euro", then
    // "UTF-8", then "DE", leaving "de". Cutting at '.' first would make the codeset "UTF-8@euro".
    splitAt('@', modifier);
    splitAt('.', codeset);
    splitAt('_', territory);
    // A name with no language, or with a codeset but no territory such as "de.UTF-8", is returned
    // unchanged.
    if (language.empty() || (codeset && !territory))
    {
        return name;
    }
    std::vector<std::string> entries;
    // Entries go from specific to general, as the first usable one wins. "de_DE.UTF-8@euro" gives
    // de_DE.UTF-8@euro, de_DE@euro, de@euro, de_DE.UTF-8, de-de and de.
    if (territory && codeset && modifier)
    {
        entries.push_back(language + "_" + *territory + "." + *codeset + "@" + *modifier);
    }
    if (territory && modifier)
    {
        entries.push_back(language + "_" + *territory + "@" + *modifier);
    }
    if (modifier)
    {
        entries.push_back(language + "@" + *modifier);
    }
    if (territory && codeset)
    {
        entries.push_back(language + "_" + *territory + "." + *codeset);
    }
    if (territory)
    {
        // The territory form uses a hyphen and lower case, so "de_DE" gives "de-de:de".
        std::string lowered = language + "-" + *territory;
        tolowercase(lowered.data());
        entries.push_back(lowered);
    }
    entries.push_back(language);
    std::string list;
    for (const std::string& entry : entries)
    {
        list += list.empty() ? entry : ":" + entry;
    }
    if (list.size() >= kCandidateField)
    {
        list.resize(kCandidateField - 1);
    }
    return list;
}

} // namespace

// The result is either the caller's own msgid or msgid_plural, or a text inside the mapping; in
// neither case may the caller free it. It is null only when the chosen message is null.
const char* vqc_dcngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n,
                           int category, const char* locale)
{
    // Only 1 selects the singular, so 0 takes the plural text. The wrappers without a plural pass
    // n = 1, so their null msgid_plural is never chosen.
    const char* chosen = n == 1 ? msgid : msgid_plural;
    if (chosen == nullptr)
    {
        return nullptr;
    }
    ReaderState& reader = state();
    const std::string domainName = domain != nullptr ? domain : reader.currentDomain;
    if (category < 0 || category >= kCategoryCount)
    {
        return chosen;
    }
    Binding* binding = nullptr;
    try
    {
        std::string work;
        bool retry = false;
        if (locale != nullptr)
        {
            work = locale;
            // An explicit locale is used as given, without buildCandidates. If it holds a hyphen,
            // a second attempt with the part before it is allowed.
            retry = work.find('-') != std::string::npos;
        }
        else
        {
            const std::string name = environmentLocale();
            if (name.empty())
            {
                return chosen;
            }
            work = buildCandidates(name);
        }
        if (work.size() >= kTextField)
        {
            return chosen;
        }
        binding = findBinding(domainName.c_str());
        if (binding == nullptr)
        {
            return chosen;
        }
        const char* categoryName = kCategoryNames[category];
        // The magic test matters as much as the two comparisons: bindtextdomain and release set it
        // to 0 without touching the cached texts.
        const bool cached =
            binding->cachedCategory == categoryName && binding->cachedLocale == work && binding->magic != 0;
        if (!cached)
        {
            // A failed load leaves the entry as it was, so the next lookup tries again.
            bool loaded = loadCatalog(*binding, work, categoryName);
            if (!loaded && retry)
            {
                // Cuts at the first hyphen: "de-at" becomes "de", and "zh-hans-cn" becomes "zh".
                work.erase(work.find('-'));
                loaded = loadCatalog(*binding, work, categoryName);
            }
            if (!loaded)
            {
                return chosen;
            }
            binding->cachedCategory = categoryName;
            binding->cachedLocale = work.substr(0, work.find(':'));
        }
        const char* translation = search(*binding, chosen);
        return translation != nullptr ? translation : chosen;
    }
    catch (const std::bad_alloc&)
    {
        if (binding != nullptr)
        {
            // The failure may have come between the two cache assignments; dropping the category
            // keeps a mismatched pair from counting as a hit.
            binding->cachedCategory.reset();
        }
        return chosen;
    }
}

// Leaves the selected name in the argument even when it returns false, so a caller that ignores
// the result gets a locale that is not installed.
bool environmentMessagesLocale(std::string& name)
{
    name = "C";
    // The usual POSIX precedence: the first variable that is set and not empty wins, so an empty
    // LC_ALL does not hide LANG.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
        {
            name = value;
            break;
        }
    }
    // Created only to learn whether the locale is installed and freed at once; the locale of the
    // process is not changed.
    locale_t installed = newlocale(LC_MESSAGES_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (installed == static_cast<locale_t>(nullptr))
    {
        return false;
    }
    freelocale(installed);
    return true;
}

const char* vqc_gettext(const char* msgid)
{
    return vqc_dcngettext(nullptr, msgid, nullptr, 1, kCategoryMessages, nullptr);
}

// The given locale replaces the environment, so the variables are not read and the locale need not
// be installed on the system.
const char* vqc_gettextl(const char* msgid, const char* locale)
{
    return vqc_dcngettext(nullptr, msgid, nullptr, 1, kCategoryMessages, locale);
}

const char* vqc_dgettext(const char* domain, const char* msgid)
{
    return vqc_dcngettext(domain, msgid, nullptr, 1, kCategoryMessages, nullptr);
}

const char* vqc_dcgettext(const char* domain, const char* msgid, int category)
{
    return vqc_dcngettext(domain, msgid, nullptr, 1, category, nullptr);
}

const char* vqc_ngettext(const char* msgid, const char* msgid_plural, unsigned long n)
{
    return vqc_dcngettext(nullptr, msgid, msgid_plural, n, kCategoryMessages, nullptr);
}

const char* vqc_dngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n)
{
    return vqc_dcngettext(domain, msgid, msgid_plural, n, kCategoryMessages, nullptr);
}

// A null name only queries and an empty one restores the default; a name is cut to 4095
// characters. The returned pointer refers to the shared string, so a later change of domain can
// invalidate it.
const char* textdomain(const char* name)
{
    std::string& current = state().currentDomain;
    if (name != nullptr)
    {
        current = *name == '\0' ? kDefaultDomain : std::string(name, ::strnlen(name, kTextField - 1));
    }
    return current.c_str();
}

// Accepts only an absolute directory and does not check that it exists; a wrong one shows up as
// untranslated messages. On success it returns the domain argument itself, not the directory.
const char* bindtextdomain(const char* domain, const char* directory)
{
    if (domain == nullptr || *domain == '\0' || directory == nullptr || *directory != '/' ||
        ::strnlen(directory, kTextField) >= kTextField || ::strnlen(domain, kTextField) >= kTextField)
    {
        return nullptr;
    }
    try
    {
        Binding* binding = findBinding(domain);
        if (binding == nullptr)
        {
            binding = &state().bindings.emplace_front();
            binding->domain = domain;
        }
        binding->directory = directory;
        // Makes the next lookup load from the new directory. The old mapping is left in place
        // until then, so translations already handed out survive the call.
        binding->magic = 0;
        return domain;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// Translations are returned in the catalogue's own encoding with no conversion, so a request for a
// codeset is answered with null. getCharset tells which encoding the catalogue names.
const char* bind_textdomain_codeset(const char*, const char*)
{
    return nullptr;
}

// Loads nothing itself, so it gives an empty text until a lookup has loaded a catalogue for the
// current domain. The pointer is valid only until that catalogue is released.
const char* getCharset()
{
    const Binding* binding = findBinding(state().currentDomain.c_str());
    if (binding == nullptr || binding->mapping == nullptr || !binding->charset)
    {
        return "";
    }
    return binding->charset->c_str();
}

// Every translation obtained from this domain becomes invalid here. The binding itself remains, so
// the next lookup maps the file again.
void unmapdb(const char* domain)
{
    Binding* binding = domain != nullptr ? findBinding(domain) : nullptr;
    if (binding != nullptr)
    {
        release(*binding);
    }
}

// Needs only the first eight bytes, which lets loadFile test a file before mapping it. Accepts
// either byte order but only revision 0, and writes magic on success alone.
int check_ver_magic(const void* data, std::size_t size, std::uint32_t* magic)
{
    if (data == nullptr || magic == nullptr || size < 8)
    {
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t word = readWord(bytes, 0, false);
    if (word != kMagic && word != kMagicSwapped)
    {
        return -1;
    }
    if (readWord(bytes, 4, word == kMagicSwapped) != 0)
    {
        return -1;
    }
    *magic = word;
    return 0;
}

// Works in place up to the NUL and accepts null. The cast to unsigned char is needed because
// std::tolower is undefined for the negative values that a plain char above 127 can give.
void tolowercase(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text)
    {
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
    }
}

} // namespace GettextReader
