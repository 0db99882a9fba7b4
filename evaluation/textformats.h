// The small text formats shared by the page scripts, the page model, the project file and the
// result page: the "KSAInfos:" message fields, the score text and its cut out of the result
// JSON, the frame address list of a frameset reply, the capture cell, the item-settings
// parameter and the check-item state text. Every reader and writer of these formats uses the
// functions here, so no two places cut them differently.
//
// All numbers are written and read in plain ASCII decimal, independent of the process locale.
// Readers never overflow: numbers too large for 32 bits saturate (or are refused where said).
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/text.h"
#include "foundation/urlparts.h"  // CTextSpan

class CItemScore;

// ---- Decimal numbers ------------------------------------------------------------------------

// A number the way the C run-time's wide atoi reads it: leading blanks (space, TAB, CR, LF,
// VT, FF), one optional sign, then decimal digits up to the first other character; no digits
// give 0. Values outside the 32-bit range saturate at INT32_MIN / INT32_MAX. length < 0: up to
// the terminator.
int32_t ReadDecimalInt(const char16_t* text, int length = -1);

// ---- "KSAInfos:" messages -------------------------------------------------------------------

// The prefix of every message of the page scripts (compared case-sensitively).
extern const char16_t kKsaInfosPrefix[];  // "KSAInfos:"
constexpr int kKsaInfosPrefixLength = 9;

// The text after the prefix when text begins with it, else null.
const char16_t* StripKsaInfosPrefix(const char16_t* text);

// The fields of a payload (the text after "KSAInfos:"), as spans into that payload.
struct CKsaInfosFields {
    CTextSpan command;    // field 0
    CTextSpan index;      // field 1
    CTextSpan parameter;  // field 2
    CTextSpan callback;   // field 3
    CTextSpan rest;       // everything after the fourth TAB (TABs included)
    CTextSpan data;       // field 4: the rest up to the fifth TAB; only set when hasData
    bool hasData = false; // a TAB follows the data field (the senders always write one)
};

// Cuts a payload (length < 0: up to the terminator) at TAB. False (fields cleared) when it holds
// fewer than four TABs. The data field is read only when a fifth TAB ends it.
bool SplitKsaInfos(const char16_t* payload, int length, CKsaInfosFields* fields);

// Writes a whole message the way the scripts send it: "KSAInfos:" and the five fields, each
// followed by a TAB. Null fields are written empty. Returns the length, or -1 when memory runs
// out.
int FormatKsaInfos(CWideText* out, const char16_t* command, const char16_t* index, const char16_t* parameter,
                   const char16_t* callback, const char16_t* data);

// Whether a span equals a terminated text (case-sensitive), or begins with it.
bool SpanEquals(const CTextSpan& span, const char16_t* text);
bool SpanStartsWith(const CTextSpan& span, const char16_t* prefix);

// ---- Score text -----------------------------------------------------------------------------

// One segment "/" SectID ":" Alls ":" Passes ":" Warnings ":" Fails ":" SelType of a score text.
struct CScoreSegment {
    CTextSpan key;
    int32_t alls = 0;
    int32_t passes = 0;
    int32_t warnings = 0;
    int32_t fails = 0;
    int32_t selType = 0;
};

// Reads a score text segment by segment. The text is split at "/" and each segment at ":";
// a segment with at least six fields gives a score (field 1 the key, fields 2 to 6 read by
// ReadDecimalInt, later fields ignored); shorter segments, the empty one included, are skipped.
// The text must stay alive and unchanged while the reader is used.
class CScoreTextReader final {
public:
    // length < 0: up to the terminator; a null text reads as empty.
    explicit CScoreTextReader(const char16_t* text, int length = -1);

    // The next score in text order; false at the end.
    bool Next(CScoreSegment* segment);
    // The same into an item score (its key copied into SectID).
    bool Next(CItemScore* score);

private:
    const char16_t* m_cursor;
    const char16_t* m_end;
};

// Appends one segment "/%s:%d:%d:%d:%d:%d"; false when memory runs out.
bool AppendScoreSegment(CWideText* out, const char16_t* key, int32_t alls, int32_t passes, int32_t warnings,
                        int32_t fails, int32_t selType);
bool AppendScoreSegment(CWideText* out, const CItemScore& score);

// The scripts' refusals to evaluate a page: the score texts "/-1" (empty page) and "/-2"
// (frameset page), and their whole result documents; "/-6" is the check script's report that
// its evaluation failed (the page's earlier result stands).
constexpr int32_t kRefusalEmptyPage = -1;
constexpr int32_t kRefusalFrameset = -2;
constexpr int32_t kRefusalCheckFailed = -6;
extern const char16_t kEmptyPageResultJson[];  // {"Version":"1.0","Scores":"/-1","Sections":[]}

// A score text as cut from the JSON (its leading "/" dropped) that begins with "-" is a refusal:
// true, with the page state it sets: -2 for a frameset page, -6 for a failed evaluation and -1
// for every other refusal (a page may not set another state through its reply). False when it is no refusal.
bool ReadScoreRefusal(const char16_t* scoreText, int length, int32_t* state);

// The score text inside a result JSON: the text between the first `","Scores":"/` (its 13
// characters skipped, so the leading "/" is dropped) and the first `","Sections":[`, the end
// marker that the check script always writes. No score text when either marker is missing or
// the second does not come after the first. length < 0: up to the terminator.
extern const char16_t kScoresBeginMarker[];  // ","Scores":"/
extern const char16_t kScoresEndMarker[];    // ","Sections":[
constexpr int kScoresBeginMarkerLength = 13;
constexpr int kScoresEndMarkerLength = 14;
bool FindScoreText(const char16_t* json, int length, CTextSpan* scoreText);
// The same copied into out (emptied when there is none).
bool CutScoreText(const char16_t* json, CWideText* out);

// ---- Paths of the page's own result -----------------------------------------------------------

// The digest (32 hexadecimal digits) that names the main document in the paths of a result: its
// "PageDigest" member; in a result without one (stored before it was written), the one of the
// first record of its "pageTitle" or else "skipNav" section, whose findings are the
// main document's only; else of the first record of its "frame" section (the page's own frame
// elements come first there), or of its first record at all when that section has none (no
// frame was searched). False when none of these gives one. length < 0: up to the terminator.
bool FindMainDocumentDigest(const char16_t* json, int length, CTextSpan* digest);
// The highlight path of a finding of the page's own result as the page is to search it: a path
// of the result's main document loses its digest, so the page is searched whatever its address
// is now; any other path stays as it is.
void PathOfOwnResult(const char16_t* json, const char16_t* path, CWideText* out);

// ---- Frame address list ---------------------------------------------------------------------

// The frame addresses of a frameset reply: the text between the first `,"URLs":"` and the
// first `"}` of the data (both present, the end behind the start marker); the JSON escapes
// \t, \r and \n turned into their characters; split at TAB into trimmed tokens; empty tokens
// dropped and repeated ones (case-sensitive) taken once. Appends to out; returns the number of
// addresses appended (0 when there is no list). length < 0: up to the terminator.
int CutFrameList(const char16_t* data, int length, CTextArray* out);

// ---- Captures -------------------------------------------------------------------------------

// The capture number in the "Contents" cell of a capture record (width/height/number/base64
// length/selection/description): the text is split at "/" keeping empty parts; with more than
// four parts the third part is the number. It must be plain decimal digits up to 4294967295;
// false otherwise.
bool ReadCaptureCellNumber(const char16_t* contents, int length, uint32_t* number);

// The description field of a capture: Base64 of the description's UTF-8 bytes (each UTF-16
// unit encoded by itself) with every "/" written as "_"; empty for an empty description.
// False (out emptied) when memory runs out.
bool EncodeCaptureDescription(const char16_t* description, CWideText* out);

// One capture of a capture list, normal form ":img%d=%d/%d/%u/%d/%d/%s;:img%ddata=" (the caller
// then appends the PNG's Base64 text and ";"), and the form for a capture whose Base64 text
// cannot be made ":img%d=%d/%d/%u/%d/%d;:img%ddata=;" (Base64 length 0, no description).
bool AppendCaptureCell(CWideText* out, int index, int32_t width, int32_t height, uint32_t number,
                       int32_t base64Length, int32_t selection, const char16_t* encodedDescription);
bool AppendCaptureCellShort(CWideText* out, int index, int32_t width, int32_t height, uint32_t number,
                            int32_t selection);
// The head of a capture list, ":imgs=%d;".
bool FormatCaptureCount(CWideText* out, int count);

// ---- Item settings and check-item states ----------------------------------------------------

// One segment of the item-settings parameter of a check, ":%s=%d,%d;" in 8-bit ASCII: the key
// (a unit above 0x7F written as '?'), the selection (0, 1 or 2; any other value written as -1)
// and the hidden flag (1 when non-zero, else 0). False when memory runs out.
bool AppendItemSettingsSegment(CNarrowText* out, const char16_t* key, int32_t selection, int32_t hidden);

// One segment ":%s=%d;" of a check-item state text when value lies in minValue..maxValue;
// nothing (true) otherwise. False when memory runs out.
bool AppendStateSegment(CWideText* out, const char16_t* key, int32_t value, int32_t minValue, int32_t maxValue);

// Reads a state text: split at ":" into tokens trimmed of spaces and TABs; a token counts when it
// holds "=" with a ";" after it, and the unsigned decimal digits after the "=" (none read as 0)
// end exactly at that ";". The key is the text before the "=". Values above INT32_MAX read as
// INT32_MAX, so that no range of the callers takes them. The reader works on its own copy.
class CStateTextReader final {
public:
    explicit CStateTextReader(const char16_t* text);
    CStateTextReader(const CStateTextReader&) = delete;
    CStateTextReader& operator=(const CStateTextReader&) = delete;

    // The next counting token; key points into the reader's copy (valid while the reader
    // lives). False at the end.
    bool Next(const char16_t** key, int32_t* value);

private:
    CWideText m_copy;
    CTextTokenizer m_tokenizer;
};
