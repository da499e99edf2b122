// Lookup in a catalogue of 5,000 messages, through the message catalogue as
// every caller uses it (lock, reader, binary search in the mapped file), and
// lookups through the catalogue reader that alternate between two text domains,
// as an untranslated text goes from the own domain to the default one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Common/i18n/GettextReader.h"
#include "Common/i18n/MsgCatalog.h"

namespace
{

// Generates gettext catalogues with msgfmt in a temporary folder and measures lookups in them,
// once through MsgCatalog and once through GettextReader directly. Each benchmark builds its
// files, registers their location, times the lookups, checks the last translation and removes the
// folder. The check guards against timing lookups that fall through to the untranslated text.
constexpr int kMessages = 5000;

// Supplies both the ids written to the catalogue and the keys looked up later, so the two always
// match.
std::string messageId(int i)
{
    return "Message number " + std::to_string(i) + " of the catalogue";
}

// Builds "<root>/l10n/de/LC_MESSAGES/<domain>.mo" with msgfmt.
bool buildCatalogue(const std::filesystem::path& root, const std::string& domain = "Kestrelink")
{
    const std::filesystem::path folder = root / "l10n" / "de" / "LC_MESSAGES";
    std::filesystem::create_directories(folder);
    // Both domains use the same source file: a second call overwrites it with equal content, and
    // only the name of the .mo file differs.
    const std::filesystem::path po = root / "large.po";
    {
        // The inner block closes the stream, and so flushes it, before msgfmt reads the file.
        std::ofstream out(po);
        // The entry with the empty msgid is the catalogue header, which declares the character
        // set.
        out << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=utf-8\\n\"\n\n";
        for (int i = 0; i < kMessages; ++i)
        {
            out << "msgid \"" << messageId(i) << "\"\nmsgstr \"Nachricht " << i << "\"\n\n";
        }
    }
    const std::string command = "msgfmt -o '" + (folder / (domain + ".mo")).string() + "' '" + po.string() + "'";
    return std::system(command.c_str()) == 0;
}

void BM_LookupIn5000MessageCatalogue(benchmark::State& state)
{
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/bench-l10n-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    if (!buildCatalogue(root))
    {
        state.SkipWithError("msgfmt failed");
        std::filesystem::remove_all(root);
        return;
    }
    MsgCatalog::setLocalizationPath(root.string() + "/");
    MsgCatalog::initCatalog();
    // The domain and the language must match the path that buildCatalogue wrote:
    // de/LC_MESSAGES/Kestrelink.mo.
    MsgCatalog::init("Kestrelink", "", "de");

    std::vector<std::string> ids;
    // Steps of 97 spread the keys over the catalogue: 0, 97, up to 4947, which makes 52 ids.
    for (int i = 0; i < kMessages; i += 97)
    {
        ids.push_back(messageId(i));
    }
    std::string out;
    std::size_t next = 0;
    for (auto _ : state)
    {
        MsgCatalog::getMessage(ids[next].c_str(), out);
        benchmark::DoNotOptimize(out);
        // Wraps to the first id after the last, so the loop can run for more iterations than there
        // are ids.
        next = next + 1 == ids.size() ? 0 : next + 1;
    }
    // rfind with position 0 tests only for the prefix. An untranslated id starts with "Message"
    // and fails here.
    if (out.rfind("Nachricht ", 0) != 0)
    {
        state.SkipWithError("catalogue did not translate");
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_LookupIn5000MessageCatalogue);

void BM_LookupsAlternatingBetweenTwoDomains(benchmark::State& state)
{
    char pattern[] = "/tmp/bench-l10n-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    if (!buildCatalogue(root, "BenchOwn") || !buildCatalogue(root, "BenchDefault"))
    {
        state.SkipWithError("msgfmt failed");
        std::filesystem::remove_all(root);
        return;
    }
    // The binding takes the folder above the language folder, unlike setLocalizationPath above,
    // which gets the root.
    const std::string directory = (root / "l10n").string();
    if (GettextReader::bindtextdomain("BenchOwn", directory.c_str()) == nullptr ||
        GettextReader::bindtextdomain("BenchDefault", directory.c_str()) == nullptr)
    {
        state.SkipWithError("binding refused");
        std::filesystem::remove_all(root);
        return;
    }
    const std::string id = messageId(kMessages / 2);
    const char* translation = nullptr;
    for (auto _ : state)
    {
        // One iteration makes two lookups, one per domain, so the reported time is for the pair.
        for (const char* domain : {"BenchOwn", "BenchDefault"})
        {
            translation =
                GettextReader::vqc_dcngettext(domain, id.c_str(), nullptr, 1, GettextReader::kCategoryMessages, "de");
            benchmark::DoNotOptimize(translation);
        }
    }
    if (translation == nullptr || std::string(translation).rfind("Nachricht ", 0) != 0)
    {
        state.SkipWithError("catalogue did not translate");
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_LookupsAlternatingBetweenTwoDomains);

} // namespace

BENCHMARK_MAIN();
