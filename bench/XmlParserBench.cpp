// Parsing a generated 1 MB profile-like document through the parser front
// (events handed to a consumer as secure strings, trimmed), beside a raw libxml2
// SAX parse of the same bytes with callbacks that do nothing.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <string>

#include <benchmark/benchmark.h>

#include "Common/Foundation/Xml/XmlMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

namespace
{

// Compares XmlParser with bare libxml2 on one shared in-memory document, so the difference in time
// is the cost of the parser front and its consumer. The document is a function-local static, built
// on the first call and then returned by reference to both benchmarks. Each of them calls for it
// before its timed loop, which keeps the generation out of the results.
const std::string& profileDocument()
{
    static const std::string document = []
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile>\n"
                           "  <ClientInitialization>\n"
                           "    <AutoReconnect UserControllable=\"false\">true</AutoReconnect>\n"
                           "    <LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>\n"
                           "  </ClientInitialization>\n  <ServerList>\n";
        // The length is tested before an entry is added, so the text passes 1 MiB by less than one
        // entry, plus the closing tags.
        for (int entry = 0; text.length() < 1024 * 1024; ++entry)
        {
            const std::string number = std::to_string(entry);
            text += "    <HostEntry>\n      <HostName>Gateway " + number + "</HostName>\n      <HostAddress>gw" +
                    number + ".example.net</HostAddress>\n      <UserGroup>staff</UserGroup>\n" +
                    "      <BackupServerList><HostAddress>backup" + number +
                    ".example.net</HostAddress></BackupServerList>\n" + "      <Comment><![CDATA[Site " + number +
                    " & <lab>]]></Comment>\n    </HostEntry>\n";
        }
        return text + "  </ServerList>\n</Profile>\n";
    }();
    return document;
}

// Does next to no work per event, so the measured time stays with the parser, but keeps a count
// that depends on every callback.
class CountingXmlMgr : public XmlMgr
{
public:
    void addElement(const std::string&) override { ++m_events; }
    void endElement(const std::string&) override { ++m_events; }
    // Adds 1 for an empty value and 2 for any other, so the result depends on the value passed and
    // not just on the call.
    void setElementValue(const std::string& value) override { m_events += value.empty() ? 1 : 2; }
    void addAttribute(const std::string&, const std::string&) override { ++m_events; }
    long events() const { return m_events; }

private:
    long m_events = 0;
};

void BM_ParserFront(benchmark::State& state)
{
    const std::string& document = profileDocument();
    for (auto _ : state)
    {
        CountingXmlMgr consumer;
        // The parser is a temporary that holds a pointer to the consumer, so the consumer is
        // declared first and outlives it.
        benchmark::DoNotOptimize(XmlParser(&consumer, true).parseXml(document, false));
        benchmark::DoNotOptimize(consumer.events());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

// Empty handlers instead of null ones make libxml2 still issue a call for each event.
void noStart(void*, const xmlChar*, const xmlChar**) {}
void noEnd(void*, const xmlChar*) {}
void noCharacters(void*, const xmlChar*, int) {}

void BM_RawLibxml2Sax(benchmark::State& state)
{
    const std::string& document = profileDocument();
    // Sets up the library's global state before the loop, so the first iteration does not pay for
    // it.
    xmlInitParser();
    for (auto _ : state)
    {
        xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(document.data(), static_cast<int>(document.size()));
        // All callbacks not assigned below stay null, so the default handlers that would build a
        // document tree are not run.
        xmlSAXHandler handler{};
        handler.startElement = noStart;
        handler.endElement = noEnd;
        handler.characters = noCharacters;
        xmlSAXHandlerPtr saved = context->sax;
        context->sax = &handler;
        benchmark::DoNotOptimize(xmlParseDocument(context));
        // The handler lives on the stack, while xmlFreeParserCtxt frees whatever context->sax
        // points to. The original must be put back first, or the library would free stack memory
        // and leak its own handler.
        context->sax = saved;
        xmlFreeParserCtxt(context);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

} // namespace

BENCHMARK(BM_ParserFront)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLibxml2Sax)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
