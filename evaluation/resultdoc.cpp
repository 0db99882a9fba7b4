/*
 * Parses a UTF-16 JSON text of known or measured length into a RapidJSON document and looks up the
 * parts of a result in it. Parse rewrites lone surrogate escapes into a copy when needed, then
 * runs the text through a bounded stream and a depth-limited handler into
 * GenericDocument::Populate with the iterative parser; any failure deletes the document and
 * returns null. The lookups take and return pointers into the document and give null, false or 0
 * for a null or wrongly typed input, so calls chain, as in FindSectionRecords. A result is an
 * object whose Sections array holds objects with a SectID and a RECs array; each record has a
 * contents array of col/data pairs and may carry seltype and hidden.
 */
#include "evaluation/resultdoc.h"

#include <new>
#include <string>

namespace {

// A text of known length as a RapidJSON input stream; reads 0 at the end.
class CBoundedWideStream final {
public:
    using Ch = char16_t;

    CBoundedWideStream(const char16_t* text, size_t length) : m_begin(text), m_cursor(text), m_end(text + length) {}

    // Returning 0 at the end is how the reader sees the end of input, so the text needs no
    // terminator within length.
    Ch Peek() const { return m_cursor < m_end ? *m_cursor : 0; }
    Ch Take() { return m_cursor < m_end ? *m_cursor++ : 0; }
    // Offset from the start, which the reader uses for error positions.
    size_t Tell() const { return static_cast<size_t>(m_cursor - m_begin); }

    // Write side of the stream concept; only used by in-place parsing, which is never asked for.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    const char16_t* m_begin;
    const char16_t* m_cursor;
    const char16_t* m_end;
};

// Passes every event to the document and refuses nesting deeper than kResultMaxDepth.
template <typename Handler>
class CDepthLimitedHandler final {
public:
    using Ch = char16_t;

    explicit CDepthLimitedHandler(Handler& inner) : m_inner(inner) {}

    // Scalar events pass through unchanged; only containers change the depth.
    bool Null() { return m_inner.Null(); }
    bool Bool(bool b) { return m_inner.Bool(b); }
    bool Int(int i) { return m_inner.Int(i); }
    bool Uint(unsigned u) { return m_inner.Uint(u); }
    bool Int64(int64_t i) { return m_inner.Int64(i); }
    bool Uint64(uint64_t u) { return m_inner.Uint64(u); }
    bool Double(double d) { return m_inner.Double(d); }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy) { return m_inner.RawNumber(str, length, copy); }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) { return m_inner.String(str, length, copy); }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) { return m_inner.Key(str, length, copy); }
    bool StartObject() { return Enter() && m_inner.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        // Depth falls on each close, so sibling containers do not add up; only nesting counts
        // toward the limit.
        --m_depth;
        return m_inner.EndObject(count);
    }
    bool StartArray() { return Enter() && m_inner.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --m_depth;
        return m_inner.EndArray(count);
    }

private:
    // Counts before checking: with a limit of 2, the third nested container's start returns false
    // and the reader stops with an error.
    bool Enter() { return ++m_depth <= kResultMaxDepth; }

    Handler& m_inner;
    int m_depth = 0;
};

// Feeds the parse events of one text into a document (through GenericDocument::Populate, which
// clears the document's value stack whatever happens).
class CResultGenerator final {
public:
    // Holds the stream by reference, so the stream must outlive the Populate call.
    explicit CResultGenerator(CBoundedWideStream& stream) : m_stream(stream) {}

    template <typename Handler>
    bool operator()(Handler& document)
    {
        CDepthLimitedHandler<Handler> handler(document);
        // Both the source and the target encoding are CResultEncoding, so strings are not
        // transcoded.
        rapidjson::GenericReader<CResultEncoding, CResultEncoding, rapidjson::CrtAllocator> reader;
        // Iterative: the parser's own stack lives on the heap, so no text can exhaust the
        // thread's stack.
        m_ok = !reader.Parse<rapidjson::kParseIterativeFlag>(m_stream, handler).IsError();
        return m_ok;
    }

    // Populate returns the document, not the outcome, so Parse reads the outcome from here.
    bool Succeeded() const { return m_ok; }

private:
    CBoundedWideStream& m_stream;
    bool m_ok = false;
};

// Value of a finite number whose truncation lies in -1..2.
bool ReadSmallJudgement(const CResultValue* value, int* out)
{
    if (value == nullptr || !value->IsNumber())
        return false;
    if (value->IsInt()) {
        // Int values are taken exactly; other numbers, such as large integers or doubles, go
        // through GetDouble.
        const int i = value->GetInt();
        if (i < -1 || i > 2)
            return false;
        *out = i;
        return true;
    }
    // The interval (-2, 3) is open and the cast truncates toward zero, so -1.9 gives -1, 2.9 gives
    // 2, and -2.0 and 3.0 fail. NaN fails every comparison, so the negated test rejects it, as it
    // does infinities.
    const double d = value->GetDouble();
    // The range test comes first: converting a double outside int's range is undefined.
    if (!(d > -2.0 && d < 3.0))
        return false;
    *out = static_cast<int>(d);
    return true;
}

}  // namespace

CResultDocument* CResultDocument::Parse(const char16_t* text, int length)
{
    if (text == nullptr)
        return nullptr;
    size_t count = 0;
    // A negative length means the text is measured with WideLength.
    if (length < 0)
        count = static_cast<size_t>(WideLength(text));
    else
        count = static_cast<size_t>(length);

    std::u16string repaired;
    try {
        // repaired is declared outside the try, so text may point into it for the whole parse.
        if (RepairLoneSurrogateEscapes(text, count, repaired))
            text = repaired.c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    // The nothrow new turns an allocation failure into a null return instead of an exception.
    CResultDocument* document = new (std::nothrow) CResultDocument();
    if (document == nullptr)
        return nullptr;
    CBoundedWideStream stream(text, count);
    CResultGenerator generator(stream);
    bool ok = false;
    try {
        // Populate replaces the document's value only when the generator succeeds.
        document->m_dom.Populate(generator);
        ok = generator.Succeeded();
    } catch (const CJsonAssertion&) {
        ok = false;  // a condition of the parser failed: the text counts as invalid
    }
    // On failure the half-built document is deleted; a non-null result is owned by the caller.
    if (!ok) {
        delete document;
        return nullptr;
    }
    return document;
}

// Version is accepted only as a string; any other type reads as null, and the same holds for
// Scores below, while Sections must be an array.
const CResultValue* CResultDocument::GetVersion() const { return FindStringMember(&m_dom, u"Version"); }

const CResultValue* CResultDocument::GetScores() const { return FindStringMember(&m_dom, u"Scores"); }

const CResultValue* CResultDocument::GetSections() const { return FindArrayMember(&m_dom, u"Sections"); }

const CResultValue* FindResultMember(const CResultValue* object, const char16_t* name)
{
    if (object == nullptr || name == nullptr || !object->IsObject())
        return nullptr;
    // name must be terminated, since WideLength measures it.
    const rapidjson::SizeType nameLength = static_cast<rapidjson::SizeType>(WideLength(name));
    // Linear scan comparing the length first, then the code units; with duplicate keys the first
    // match wins.
    for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it) {
        const CResultValue& key = it->name;
        if (key.GetStringLength() != nameLength)
            continue;
        const char16_t* chars = key.GetString();
        rapidjson::SizeType i = 0;
        while (i < nameLength && chars[i] == name[i])
            ++i;
        if (i == nameLength)
            return &it->value;
    }
    return nullptr;
}

const CResultValue* FindStringMember(const CResultValue* object, const char16_t* name)
{
    const CResultValue* member = FindResultMember(object, name);
    return member != nullptr && member->IsString() ? member : nullptr;
}

const CResultValue* FindArrayMember(const CResultValue* object, const char16_t* name)
{
    const CResultValue* member = FindResultMember(object, name);
    return member != nullptr && member->IsArray() ? member : nullptr;
}

const CResultValue* FindObjectMember(const CResultValue* object, const char16_t* name)
{
    const CResultValue* member = FindResultMember(object, name);
    return member != nullptr && member->IsObject() ? member : nullptr;
}

const CResultValue* FindNumberMember(const CResultValue* object, const char16_t* name)
{
    const CResultValue* member = FindResultMember(object, name);
    return member != nullptr && member->IsNumber() ? member : nullptr;
}

int GetResultArraySize(const CResultValue* array)
{
    if (array == nullptr || !array->IsArray())
        return 0;
    const rapidjson::SizeType size = array->Size();
    // Clamped so that even a size beyond int gives a non-negative count.
    return size > static_cast<rapidjson::SizeType>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
}

const CResultValue* GetResultArrayAt(const CResultValue* array, int index)
{
    // A null, a non-array or an out-of-range index all give null, since the size is 0 for anything
    // but an array.
    if (index < 0 || index >= GetResultArraySize(array))
        return nullptr;
    return &(*array)[static_cast<rapidjson::SizeType>(index)];
}

const char16_t* GetResultString(const CResultValue* value, int* length)
{
    // length is zeroed on failure so callers can read it without checking the pointer.
    if (value == nullptr || !value->IsString()) {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    if (length != nullptr) {
        const rapidjson::SizeType size = value->GetStringLength();
        *length = size > static_cast<rapidjson::SizeType>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
    }
    return value->GetString();
}

bool GetResultText(const CResultValue* value, CWideText* out)
{
    int length = 0;
    const char16_t* chars = GetResultString(value, &length);
    // An empty string empties out and returns true; a missing or non-string value also empties out
    // but returns false.
    if (chars == nullptr || length == 0) {
        out->Empty();
        return chars != nullptr;
    }
    out->Assign(chars, length);
    return true;
}

bool ResultStringEquals(const CResultValue* value, const char16_t* text)
{
    if (value == nullptr || text == nullptr || !value->IsString())
        return false;
    const char16_t* chars = value->GetString();
    const rapidjson::SizeType length = value->GetStringLength();
    rapidjson::SizeType i = 0;
    // Stops at text's terminator; the strings are equal only when both end at the same point. For
    // value "ab" against "abc", i reaches 2 but text[2] is 'c', so the result is false.
    while (i < length && text[i] != 0 && chars[i] == text[i])
        ++i;
    return i == length && text[i] == 0;
}

const CResultValue* FindResultSection(const CResultDocument* document, const char16_t* sectId)
{
    if (document == nullptr || sectId == nullptr)
        return nullptr;
    const CResultValue* sections = document->GetSections();
    if (sections == nullptr)
        return nullptr;
    // Entries that are not objects are skipped; the first section with a matching SectID is
    // returned.
    for (const CResultValue& section : sections->GetArray()) {
        if (section.IsObject() && ResultStringEquals(FindResultMember(&section, u"SectID"), sectId))
            return &section;
    }
    return nullptr;
}

const CResultValue* FindSectionRecords(const CResultDocument* document, const char16_t* sectId)
{
    // A null from FindResultSection passes through FindArrayMember as null.
    return FindArrayMember(FindResultSection(document, sectId), u"RECs");
}

const CResultValue* FindRecordColumnData(const CResultValue* record, const char16_t* column)
{
    const CResultValue* contents = FindArrayMember(record, u"contents");
    if (contents == nullptr || column == nullptr)
        return nullptr;
    // A pair whose col matches but whose data is not a string is passed over, and the search goes
    // on.
    for (const CResultValue& pair : contents->GetArray()) {
        if (!pair.IsObject() || !ResultStringEquals(FindResultMember(&pair, u"col"), column))
            continue;
        const CResultValue* data = FindStringMember(&pair, u"data");
        if (data != nullptr)
            return data;
    }
    return nullptr;
}

const char16_t* FindRecordColumnText(const CResultValue* record, const char16_t* column, int* length)
{
    return GetResultString(FindRecordColumnData(record, column), length);
}

bool GetRecordSelType(const CResultValue* record, int* selType)
{
    return ReadSmallJudgement(FindResultMember(record, u"seltype"), selType);
}

bool IsFailingRecord(const CResultValue* record)
{
    int selType = 0;
    // Only seltype 2 counts as failing; a missing or out-of-range value does not.
    return GetRecordSelType(record, &selType) && selType == 2;
}

bool IsRecordHidden(const CResultValue* record)
{
    const CResultValue* hidden = FindResultMember(record, u"hidden");
    // Only a literal true hides a record; an absent member, false or any other type does not.
    return hidden != nullptr && hidden->IsTrue();
}

bool GetSectionQEval(const CResultValue* section, int* qEval)
{
    return ReadSmallJudgement(FindResultMember(section, u"QEval"), qEval);
}
