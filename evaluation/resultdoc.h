// The result document: the JSON text of one evaluation of one page, parsed into a DOM over
// UTF-16 text for the host's look-ups.
//
// The text comes from web pages, so nothing in it is trusted: the parser keeps its own stack
// and refuses nesting deeper than kResultMaxDepth, a member of the wrong type is treated as
// absent, and a "seltype" counts only when it is a number whose truncation lies in -1..2.
#pragma once

#include <cstdint>

#include "foundation/json.h"
#include "foundation/text.h"

using CResultEncoding = rapidjson::UTF16<char16_t>;
using CResultAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using CResultValue = rapidjson::GenericValue<CResultEncoding, CResultAllocator>;
using CResultDom = rapidjson::GenericDocument<CResultEncoding, CResultAllocator>;

// Arrays and objects nested deeper than this make the text invalid. The format itself needs 7
// (root, Sections, section, RECs, record, contents, column pair).
constexpr int kResultMaxDepth = 256;

// One parsed result document. The DOM and its strings live in the document's own memory pool;
// every value handed out by the look-ups below is valid until the document is deleted.
class CResultDocument final {
public:
    // Parses a copy of the text (length < 0: up to the terminator; a 0 unit inside the length
    // ends the text there). Null when the text is not one valid JSON value, nests too deep, or
    // memory runs out. The root may be any JSON value; the look-ups check its type. The escape
    // of an unpaired surrogate reads as U+FFFD.
    static CResultDocument* Parse(const char16_t* text, int length = -1);

    ~CResultDocument() = default;
    CResultDocument(const CResultDocument&) = delete;
    CResultDocument& operator=(const CResultDocument&) = delete;

    const CResultValue& GetRoot() const { return m_dom; }
    // The document itself, for a caller that changes it (its own pool allocates new values).
    CResultDom& GetDom() { return m_dom; }

    // Root members: "Version" and "Scores" (strings) and "Sections" (array), each null when
    // missing or of another type.
    const CResultValue* GetVersion() const;
    const CResultValue* GetScores() const;
    const CResultValue* GetSections() const;

private:
    CResultDocument() = default;
    CResultDom m_dom;
};

// ---- Generic look-ups (every one accepts null and yields null / false for it) ---------------

// The first member of an object with that name (case-sensitive); null when value is no object
// or has no such member.
const CResultValue* FindResultMember(const CResultValue* object, const char16_t* name);
// The member when it is of the wanted type, else null.
const CResultValue* FindStringMember(const CResultValue* object, const char16_t* name);
const CResultValue* FindArrayMember(const CResultValue* object, const char16_t* name);
const CResultValue* FindObjectMember(const CResultValue* object, const char16_t* name);
const CResultValue* FindNumberMember(const CResultValue* object, const char16_t* name);

// Elements of an array: the count (0 for anything but an array) and one element (null when the
// index is out of range).
int GetResultArraySize(const CResultValue* array);
const CResultValue* GetResultArrayAt(const CResultValue* array, int index);

// The characters of a string value (null for anything but a string); length gets the count of
// UTF-16 units, which may include 0 units written as \u0000.
const char16_t* GetResultString(const CResultValue* value, int* length = nullptr);
// Copies a string value into out; false (out emptied) for anything but a string.
bool GetResultText(const CResultValue* value, CWideText* out);
// Case-sensitive equality of a string value with a terminated text; false for non-strings.
bool ResultStringEquals(const CResultValue* value, const char16_t* text);

// ---- Look-ups of the result format ----------------------------------------------------------

// The first element of the root's "Sections" array that is an object whose "SectID" string
// equals the key (case-sensitive); null without a document or such a section.
const CResultValue* FindResultSection(const CResultDocument* document, const char16_t* sectId);
// The "RECs" member of that section when it is an array, else null.
const CResultValue* FindSectionRecords(const CResultDocument* document, const char16_t* sectId);
// The "data" string of the first element of the record's "contents" array that is an object
// whose "col" string equals the column name (case-sensitive) and whose "data" is a string; an
// element whose "col" matches but whose "data" is no string is passed over. Null when none.
const CResultValue* FindRecordColumnData(const CResultValue* record, const char16_t* column);
// The same as terminated characters (length as GetResultString); null when none.
const char16_t* FindRecordColumnText(const CResultValue* record, const char16_t* column, int* length = nullptr);

// The record's "seltype": true with the value truncated towards zero when the member is a
// finite number whose truncation lies in -1..2; false (selType untouched) otherwise.
bool GetRecordSelType(const CResultValue* record, int* selType);
// A failing finding: a usable seltype of 2.
bool IsFailingRecord(const CResultValue* record);
// Only the JSON literal true counts as hidden.
bool IsRecordHidden(const CResultValue* record);
// The section's "QEval" under the same rule as a seltype (-1..2 after truncation).
bool GetSectionQEval(const CResultValue* section, int* qEval);
