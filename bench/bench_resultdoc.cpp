// Result documents: parsing a result JSON of about 5 million characters with 20,000 records in
// 32 sections (the shape the check script writes), then summing the records' judgements per
// section as the report does; the score-text cut and read alone; and the result page built
// from it. The goal for the parse and sum is under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "evaluation/resultdoc.h"
#include "evaluation/resultpage.h"
#include "evaluation/textformats.h"

namespace {

constexpr int kRecords = 20000;
constexpr int kSections = 32;
constexpr size_t kTargetChars = 5u * 1000u * 1000u;

const char16_t* const kSectionIds[kSections] = {
    u"altText", u"altTextBG", u"altTextEmbed", u"subtitle", u"colorUse", u"contrast", u"bgSound", u"distinction",
    u"keyboard", u"focus", u"inputControl", u"timeCtrl", u"autoPlay", u"flashing", u"skipNavi", u"pageTitle",
    u"frame", u"blockTitle", u"linkText", u"language", u"onInput", u"contextChange", u"helpConsistent", u"errCorrect",
    u"label", u"table", u"markuperr", u"markuperrCap", u"webappkst", u"pointerCancel", u"motionCtrl", u"dragCtrl"};

std::u16string Number(long value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The result JSON: Version, Scores, Sections with their records; each record's Contents cell is
// padded so that the whole text reaches about kTargetChars.
std::u16string MakeResultJson()
{
    const size_t perRecord = kTargetChars / kRecords;
    int alls[kSections] = {};
    int counts[kSections][3] = {};
    std::u16string sections;
    int record = 0;
    for (int s = 0; s < kSections; ++s) {
        if (s > 0)
            sections += u",";
        sections += u"{\"SectID\":\"";
        sections += kSectionIds[s];
        sections += u"\",\"QEval\":-1,\"RECs\":[";
        const int inSection = kRecords / kSections + (s < kRecords % kSections ? 1 : 0);
        for (int r = 0; r < inSection; ++r, ++record) {
            const int selType = record % 3;
            ++alls[s];
            ++counts[s][selType];
            const size_t start = sections.size();
            if (r > 0)
                sections += u",";
            sections += u"{\"hidden\":";
            sections += record % 17 == 0 ? u"true" : u"false";
            sections += u",\"validStatus\":\"";
            sections += selType == 0 ? u"pass" : selType == 1 ? u"warning" : u"fail";
            sections += u"\",\"seltype\":" + Number(selType);
            sections += u",\"xspath\":\"html>body>div:nth-child(" + Number(r % 40 + 1) + u")>img:nth-child(" +
                        Number(record % 9 + 1) + u")\",\"contents\":[";
            sections += u"{\"col\":\"No\",\"data\":\"" + Number(r + 1) + u"\"},";
            sections += u"{\"col\":\"Element\",\"data\":\"<img src=\\\"/images/photo" + Number(record) +
                        u".png\\\" alt=\\\"\\\">\"},";
            sections += u"{\"col\":\"Contents\",\"data\":\"";
            const size_t used = sections.size() - start + 4;
            for (size_t k = used; k < perRecord; ++k)
                sections += k % 11 == 0 ? u' ' : static_cast<char16_t>(u'가' + (k % 50));
            sections += u"\"}]}";
        }
        sections += u"]}";
    }
    std::u16string scores;
    for (int s = 0; s < kSections; ++s) {
        scores += u"/";
        scores += kSectionIds[s];
        scores += u":" + Number(alls[s]) + u":" + Number(counts[s][0]) + u":" + Number(counts[s][1]) + u":" +
                  Number(counts[s][2]) + u":-1";
    }
    return u"{\"Version\":\"1.0\",\"Scores\":\"" + scores + u"\",\"Sections\":[" + sections + u"]}";
}

const std::u16string& ResultJson()
{
    static const std::u16string json = MakeResultJson();
    return json;
}

// Parses the text, then for every section of the catalogue counts the records and their passes,
// warnings and fails from the seltypes, and the hidden ones.
void BM_ParseResultDocumentAndSum(benchmark::State& state)
{
    const std::u16string& json = ResultJson();
    int64_t total = 0;
    for (auto _ : state) {
        CResultDocument* doc = CResultDocument::Parse(json.c_str(), static_cast<int>(json.size()));
        if (doc == nullptr) {
            state.SkipWithError("parse failed");
            break;
        }
        int64_t alls = 0;
        int64_t judged[3] = {};
        int64_t hidden = 0;
        for (const char16_t* id : kSectionIds) {
            const CResultValue* records = FindSectionRecords(doc, id);
            const int count = GetResultArraySize(records);
            for (int i = 0; i < count; ++i) {
                const CResultValue* record = GetResultArrayAt(records, i);
                ++alls;
                int selType = 0;
                if (GetRecordSelType(record, &selType) && selType >= 0)
                    ++judged[selType];
                if (IsRecordHidden(record))
                    ++hidden;
            }
        }
        if (alls != kRecords || judged[0] + judged[1] + judged[2] != kRecords) {
            delete doc;
            state.SkipWithError("records lost");
            break;
        }
        total += alls + judged[2] + hidden;
        delete doc;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(json.size()) * 2);
    state.counters["chars"] = static_cast<double>(json.size());
}
BENCHMARK(BM_ParseResultDocumentAndSum)->Unit(benchmark::kMillisecond);

// The score text cut out of the same JSON and read into its 32 segments, without parsing.
void BM_CutAndReadScoreText(benchmark::State& state)
{
    const std::u16string& json = ResultJson();
    for (auto _ : state) {
        CTextSpan span;
        if (!FindScoreText(json.c_str(), static_cast<int>(json.size()), &span)) {
            state.SkipWithError("no score text");
            break;
        }
        CScoreTextReader reader(span.start, span.length);
        CScoreSegment segment;
        int64_t sum = 0;
        while (reader.Next(&segment))
            sum += segment.alls + segment.fails;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CutAndReadScoreText)->Unit(benchmark::kMicrosecond);

// The result page built from the same JSON (its check as a valid JSON value, its escaping for
// the script element, the page's pieces around it).
void BM_BuildResultPage(benchmark::State& state)
{
    const std::u16string& json = ResultJson();
    CPageRecord page(nullptr, u"http://a/", false);
    CResultPageContext context;
    int64_t chars = 0;
    for (auto _ : state) {
        CWideText html;
        if (!BuildResultPage(page, false, json.c_str(), context, html)) {
            state.SkipWithError("no page");
            break;
        }
        chars = html.GetLength();
        benchmark::DoNotOptimize(html.Get());
    }
    state.counters["page_chars"] = static_cast<double>(chars);
}
BENCHMARK(BM_BuildResultPage)->Unit(benchmark::kMillisecond);

}  // namespace
