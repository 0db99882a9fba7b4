// Fuzz target: the result-document parser and its look-ups, and the small text formats read
// from page messages (score text and its cut, "KSAInfos:" fields, frame list, capture cell,
// state text).
//
// Input bytes become UTF-16 units one byte each, except that 0xFF takes the next two bytes as
// one unit (little-endian), so ASCII seeds mutate easily and every unit stays reachable.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "evaluation/resultdoc.h"
#include "evaluation/textformats.h"

namespace {

// Column names looked up in every record; each cell text found under one of them also goes through
// the capture-cell number reader.
const char16_t* const kColumns[] = {u"Contents", u"Element",         u"ErrType", u"ErrorType", u"Event",
                                    u"FormType", u"LabelConnection", u"No",      u"Preview",   u"Structure",
                                    u"Title",    u"TitleAttribute",  u"Connected", u"Remove"};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every read segment written out again must read back the same.
void ReadScores(const char16_t* text, int length)
{
    CScoreTextReader reader(text, length);
    CScoreSegment segment;
    while (reader.Next(&segment)) {
        // The key is copied into its own text because the segment's span points into the input,
        // which the second reader does not see.
        CWideText key;
        segment.key.GetText(key);
        CWideText again;
        Check(AppendScoreSegment(&again, key.Get(), segment.alls, segment.passes, segment.warnings, segment.fails,
                                 segment.selType));
        CScoreTextReader second(again.Get());
        CScoreSegment copy;
        Check(second.Next(&copy));
        // Keys must match, except that an empty key may come back as a zero-length span.
        Check(SpanEquals(copy.key, key.Get()) || (copy.key.length == 0 && key.IsEmpty()));
        Check(copy.alls == segment.alls && copy.passes == segment.passes && copy.warnings == segment.warnings &&
              copy.fails == segment.fails && copy.selType == segment.selType);
        // The rewritten text must hold exactly one segment.
        Check(!second.Next(&copy));
    }
    int32_t state = 0;
    // A recognised refusal may only carry one of the three known refusal states.
    if (ReadScoreRefusal(text, length, &state))
        Check(state == kRefusalEmptyPage || state == kRefusalFrameset || state == kRefusalCheckFailed);
}

void ExerciseDocument(const CResultDocument* doc)
{
    const CResultValue* sections = doc->GetSections();
    const int count = GetResultArraySize(sections);
    for (int i = 0; i < count; ++i) {
        const CResultValue* section = GetResultArrayAt(sections, i);
        Check(section != nullptr);
        CWideText id;
        const CResultValue* sectId = FindStringMember(section, u"SectID");
        if (section->IsObject() && GetResultText(sectId, &id)) {
            // A section whose id holds no 0 unit is found by it (possibly an earlier one).
            int length = 0;
            GetResultString(sectId, &length);
            if (length == id.GetLength())
                Check(FindResultSection(doc, id.Get()) != nullptr);
        }
        int qEval = 0;
        // A section's evaluation and, below, a record's selection type lie between -1 and 2
        // whenever they are read.
        if (GetSectionQEval(section, &qEval))
            Check(qEval >= -1 && qEval <= 2);
        const CResultValue* records = FindArrayMember(section, u"RECs");
        const int recordCount = GetResultArraySize(records);
        for (int r = 0; r < recordCount; ++r) {
            const CResultValue* record = GetResultArrayAt(records, r);
            int selType = 0;
            if (GetRecordSelType(record, &selType))
                Check(selType >= -1 && selType <= 2);
            // Results are ignored here and at the xspath lookup; these calls run only so that
            // faulty reads surface.
            IsFailingRecord(record);
            IsRecordHidden(record);
            for (const char16_t* column : kColumns) {
                int length = 0;
                const char16_t* data = FindRecordColumnText(record, column, &length);
                if (data != nullptr) {
                    uint32_t number = 0;
                    ReadCaptureCellNumber(data, length, &number);
                }
            }
            GetResultString(FindStringMember(record, u"xspath"));
        }
    }
    CWideText text;
    // The document's score text goes through the same rewrite check as loose score text.
    if (GetResultText(doc->GetScores(), &text))
        ReadScores(text.Get(), text.GetLength());
    GetResultText(doc->GetVersion(), &text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char16_t> units;
    // One slot more than the byte count, which covers every unit plus the terminator.
    units.reserve(size + 1);
    for (size_t i = 0; i < size; ++i) {
        // 0xFF needs two bytes after it; otherwise it stays a unit of its own. For example, bytes
        // 41 FF 34 12 give units 0x41 and 0x1234, while a trailing FF 34 gives 0xFF and 0x34.
        if (data[i] == 0xFF && i + 2 < size) {
            units.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        } else {
            units.push_back(data[i]);
        }
    }
    const int length = static_cast<int>(units.size());
    // Pushed after the length is taken, so length excludes the terminator that the state reader
    // and the description encoder below depend on.
    units.push_back(0);
    const char16_t* text = units.data();

    // Parse returns a document that this code owns, or null when the text does not parse.
    if (CResultDocument* doc = CResultDocument::Parse(text, length)) {
        ExerciseDocument(doc);
        delete doc;
    }

    CTextSpan scores;
    if (FindScoreText(text, length, &scores)) {
        // A score text that is found must be a span lying inside the input.
        Check(scores.start >= text && scores.start + scores.length <= text + length && scores.length >= 0);
        ReadScores(scores.start, scores.length);
    }
    ReadScores(text, length);

    CKsaInfosFields fields;
    if (SplitKsaInfos(text, length, &fields)) {
        // The remainder after the fields must run to the exact end of the input.
        Check(fields.rest.End() == text + length);
        if (fields.hasData) {
            CTextArray frames;
            CutFrameList(fields.data.start, fields.data.length, &frames);
            for (const CWideText& frame : frames)
                Check(!frame.IsEmpty());
        }
        // Only run for faults; the number is not checked.
        ReadDecimalInt(fields.parameter.start, fields.parameter.length);
    }
    CTextArray frames;
    // The frame list reader also gets the whole input, not only a "KSAInfos:" data field.
    CutFrameList(text, length, &frames);

    uint32_t number = 0;
    ReadCaptureCellNumber(text, length, &number);

    // The state reader and the description encoder take terminated texts.
    CStateTextReader states(text);
    const char16_t* key = nullptr;
    int32_t value = 0;
    // Every value read from the state text must be non-negative.
    while (states.Next(&key, &value))
        Check(value >= 0);
    CWideText encoded;
    // Encoding must always succeed, and its result must contain no '/'.
    Check(EncodeCaptureDescription(text, &encoded));
    for (const char16_t* p = encoded.Get(); *p != 0; ++p)
        Check(*p != u'/');
    return 0;
}
