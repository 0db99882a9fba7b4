/*
 * Reads and writes the text formats of a check result: the tab-separated "KSAInfos:" messages, the
 * slash-separated score segments inside the result JSON, the frame address list, capture cell
 * headers, and item setting and check-item state segments. Most readers take a pointer and a
 * length, where null counts as empty and a negative length means a terminated string
 * (EffectiveLength). Their CTextSpan results point into the caller's text, which must outlive
 * them. The JSON is never parsed: fixed marker strings are found with FindPattern, and the main
 * document's digest, taken from the PageDigest member or else from section records, lets
 * PathOfOwnResult strip that document's prefix from paths.
 */
#include "evaluation/textformats.h"

#include "evaluation/catalogue.h"
#include "foundation/encoding.h"

const char16_t kKsaInfosPrefix[] = u"KSAInfos:";
// The result of a page without sections; FindScoreText reads "-1" as its score text.
const char16_t kEmptyPageResultJson[] = u"{\"Version\":\"1.0\",\"Scores\":\"/-1\",\"Sections\":[]}";
// The score text lies between these two markers; the begin marker ends with the '/' before the
// first segment.
const char16_t kScoresBeginMarker[] = u"\",\"Scores\":\"/";
const char16_t kScoresEndMarker[] = u"\",\"Sections\":[";

namespace {

// The frame list is the text between these markers; the lengths count the marker characters
// without the terminator.
const char16_t kUrlsBeginMarker[] = u",\"URLs\":\"";
constexpr int kUrlsBeginMarkerLength = 9;
const char16_t kUrlsEndMarker[] = u"\"}";
constexpr int kUrlsEndMarkerLength = 2;

// Null text counts as empty whatever length says; a negative length means the text is terminated
// and gets measured.
int EffectiveLength(const char16_t* text, int length)
{
    if (text == nullptr)
        return 0;
    return length < 0 ? WideLength(text) : length;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Blanks skipped before a number, as the C run-time's wide atoi skips them.
bool IsLeadingSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Position of the first occurrence of pattern (patternLength > 0) in text[0, length), or -1.
int FindPattern(const char16_t* text, int length, const char16_t* pattern, int patternLength)
{
    // When patternLength exceeds length, last is negative and nothing is found; the first unit is
    // compared before the rest.
    const char16_t first = pattern[0];
    const int last = length - patternLength;
    for (int i = 0; i <= last; ++i) {
        if (text[i] != first)
            continue;
        int k = 1;
        while (k < patternLength && text[i + k] == pattern[k])
            ++k;
        if (k == patternLength)
            return i;
    }
    return -1;
}

// Position of the first c in text[from, end), or end.
const char16_t* FindChar(const char16_t* from, const char16_t* end, char16_t c)
{
    while (from < end && *from != c)
        ++from;
    return from;
}

// Appends count characters that may hold no terminator inside.
void AppendChars(CWideText* out, const char16_t* chars, int count)
{
    // Zero and negative counts append nothing, so an empty span needs no check by the callers.
    if (count > 0)
        out->Append(chars, count);
}

}  // namespace

int32_t ReadDecimalInt(const char16_t* text, int length)
{
    const int count = EffectiveLength(text, length);
    // One run of leading blanks and one sign are taken, then digits up to the first other
    // character; text without digits gives 0.
    int i = 0;
    while (i < count && IsLeadingSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < count && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing past the 32-bit range.
    int64_t magnitude = 0;
    for (; i < count && IsDigit(text[i]); ++i) {
        // Past INT32_MAX the magnitude stops growing, so it stays inside int64 however many digits
        // follow; results saturate, e.g. "-2147483649" gives INT32_MIN and "99999999999" gives
        // INT32_MAX.
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (text[i] - u'0');
    }
    if (negative) {
        const int64_t value = -magnitude;
        return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// ---- "KSAInfos:" ----------------------------------------------------------------------------

const char16_t* StripKsaInfosPrefix(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    // Compared unit by unit, so a shorter text fails at its terminator without reading past it;
    // the result points just after the prefix.
    for (int i = 0; i < kKsaInfosPrefixLength; ++i) {
        if (text[i] != kKsaInfosPrefix[i])
            return nullptr;
    }
    return text + kKsaInfosPrefixLength;
}

bool SplitKsaInfos(const char16_t* payload, int length, CKsaInfosFields* fields)
{
    *fields = CKsaInfosFields();
    // Fields are reset first, and again on failure, so a false return leaves them empty.
    const int count = EffectiveLength(payload, length);
    if (count == 0)
        return false;
    const char16_t* end = payload + count;
    CTextSpan* heads[4] = {&fields->command, &fields->index, &fields->parameter, &fields->callback};
    const char16_t* start = payload;
    // Each of the four heads must end with a tab; command, index, parameter and callback take the
    // text between the tabs.
    for (CTextSpan* head : heads) {
        const char16_t* tab = FindChar(start, end, u'\t');
        if (tab == end) {
            *fields = CKsaInfosFields();
            return false;
        }
        head->Set(start, tab);
        start = tab + 1;
    }
    // rest is everything after the fourth tab; data is set only when another tab ends it, so
    // "c\ti\tp\tcb\td\t" gives data "d" with hasData, while "c\ti\tp\tcb\td" gives rest "d" and no
    // data.
    fields->rest.Set(start, end);
    const char16_t* tab = FindChar(start, end, u'\t');
    if (tab != end) {
        fields->data.Set(start, tab);
        fields->hasData = true;
    }
    return true;
}

int FormatKsaInfos(CWideText* out, const char16_t* command, const char16_t* index, const char16_t* parameter,
                   const char16_t* callback, const char16_t* data)
{
    // out is replaced by the prefix, then each of the five fields is written with a tab after it,
    // a null field as empty; SplitKsaInfos on the text after the prefix gives the same fields back
    // with hasData set.
    out->Assign(kKsaInfosPrefix);
    const char16_t* fields[5] = {command, index, parameter, callback, data};
    for (const char16_t* field : fields) {
        if (field != nullptr)
            out->Append(field);
        out->Append(u"\t");
    }
    // The length includes the prefix.
    return out->GetLength();
}

bool SpanEquals(const CTextSpan& span, const char16_t* text)
{
    if (text == nullptr)
        return false;
    // Equal only when span and text end together; a span of length 0 is never read and matches
    // only the empty string.
    int i = 0;
    while (i < span.length && text[i] != 0 && span.start[i] == text[i])
        ++i;
    return i == span.length && text[i] == 0;
}

bool SpanStartsWith(const CTextSpan& span, const char16_t* prefix)
{
    if (prefix == nullptr)
        return false;
    int i = 0;
    // An empty prefix matches every span; a prefix longer than the span fails.
    for (; prefix[i] != 0; ++i) {
        if (i >= span.length || span.start[i] != prefix[i])
            return false;
    }
    return true;
}

// ---- Score text -----------------------------------------------------------------------------

CScoreTextReader::CScoreTextReader(const char16_t* text, int length)
    : m_cursor(text), m_end(text == nullptr ? nullptr : text + EffectiveLength(text, length))
{
}

bool CScoreTextReader::Next(CScoreSegment* segment)
{
    // The pieces between slashes, the one before the first slash included.
    while (m_cursor != nullptr) {
        const char16_t* start = m_cursor;
        // A piece ends at the next '/' or at the end of the text; after the last piece the cursor
        // becomes null, which ends every later call.
        const char16_t* stop = FindChar(start, m_end, u'/');
        m_cursor = stop < m_end ? stop + 1 : nullptr;

        CTextSpan fields[6];
        int taken = 0;
        const char16_t* field = start;
        // At most six colon fields are taken; anything after a sixth colon is ignored.
        while (taken < 6) {
            const char16_t* colon = FindChar(field, stop, u':');
            fields[taken++].Set(field, colon);
            if (colon == stop)
                break;
            field = colon + 1;
        }
        // Pieces with fewer than six fields, such as an empty piece or "-1", are skipped instead
        // of ending the read.
        if (taken < 6)
            continue;
        segment->key = fields[0];
        // Each number is read by ReadDecimalInt, so a field that is no number gives 0.
        segment->alls = ReadDecimalInt(fields[1].start, fields[1].length);
        segment->passes = ReadDecimalInt(fields[2].start, fields[2].length);
        segment->warnings = ReadDecimalInt(fields[3].start, fields[3].length);
        segment->fails = ReadDecimalInt(fields[4].start, fields[4].length);
        segment->selType = ReadDecimalInt(fields[5].start, fields[5].length);
        return true;
    }
    return false;
}

bool CScoreTextReader::Next(CItemScore* score)
{
    CScoreSegment segment;
    if (!Next(&segment))
        return false;
    // An empty key empties SectID instead of assigning zero characters.
    if (segment.key.length > 0)
        score->SectID.Assign(segment.key.start, segment.key.length);
    else
        score->SectID.Empty();
    score->Alls = segment.alls;
    score->Passes = segment.passes;
    score->Warnings = segment.warnings;
    score->Fails = segment.fails;
    score->SelType = segment.selType;
    return true;
}

bool AppendScoreSegment(CWideText* out, const char16_t* key, int32_t alls, int32_t passes, int32_t warnings,
                        int32_t fails, int32_t selType)
{
    // Writes "/key:alls:passes:warnings:fails:selType", e.g. "/alt:3:1:0:2:1"; false reports only
    // a failed format.
    out->Append(u"/");
    if (key != nullptr)
        out->Append(key);
    return out->AppendFormat(u":%d:%d:%d:%d:%d", alls, passes, warnings, fails, selType) >= 0;
}

bool AppendScoreSegment(CWideText* out, const CItemScore& score)
{
    return AppendScoreSegment(out, score.SectID.Get(), score.Alls, score.Passes, score.Warnings, score.Fails,
                              score.SelType);
}

bool ReadScoreRefusal(const char16_t* scoreText, int length, int32_t* state)
{
    const int count = EffectiveLength(scoreText, length);
    if (count == 0 || scoreText[0] != u'-')
        return false;
    // Only text starting with '-' is a refusal, and any negative value other than the two named
    // refusals becomes kRefusalEmptyPage, so state is always one of the three refusal constants.
    const int32_t value = ReadDecimalInt(scoreText, count);
    *state = value == kRefusalFrameset || value == kRefusalCheckFailed ? value : kRefusalEmptyPage;
    return true;
}

bool FindScoreText(const char16_t* json, int length, CTextSpan* scoreText)
{
    scoreText->Clear();
    const int count = EffectiveLength(json, length);
    // In kEmptyPageResultJson the begin marker follows the version and the end marker comes right
    // after "-1", so the span is "-1".
    const int begin = FindPattern(json, count, kScoresBeginMarker, kScoresBeginMarkerLength);
    if (begin < 0)
        return false;
    // The end marker is searched from the start of the text; an end before the score text's first
    // unit means there is no score text.
    const int end = FindPattern(json, count, kScoresEndMarker, kScoresEndMarkerLength);
    const int first = begin + kScoresBeginMarkerLength;
    if (end < first)
        return false;
    scoreText->Set(json + first, json + end);
    return true;
}

bool CutScoreText(const char16_t* json, CWideText* out)
{
    out->Empty();
    CTextSpan span;
    // json is read as a terminated string.
    if (!FindScoreText(json, -1, &span))
        return false;
    AppendChars(out, span.start, span.length);
    return true;
}

// ---- Paths of the page's own result -----------------------------------------------------------

namespace {

// Sections whose records are the main document's only, in the order they are asked.
const char16_t* const kMainOnlySectionMarkers[] = {u"{\"SectID\":\"pageTitle\",", u"{\"SectID\":\"skipNav\","};
const char16_t kFrameSectionMarker[] = u"{\"SectID\":\"frame\",";
const char16_t kSectionMarker[] = u"{\"SectID\":";
const char16_t kPathMarker[] = u"\"xspath\":\"*";
const char16_t kPageDigestMarker[] = u",\"PageDigest\":\"";
// PageDigest values and path digests are exactly this many units.
constexpr int kDigestLength = 32;

int PatternLength(const char16_t* pattern)
{
    int n = 0;
    while (pattern[n])
        ++n;
    return n;
}

// Lower-case only, so a digest written in upper case is not taken.
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f'); }

// The kDigestLength units at text as a digest: false unless all are lower-case hexadecimal digits.
bool TakeDigest(const char16_t* text, CTextSpan* digest)
{
    // Reads kDigestLength units from text; both callers first check that that many lie before the
    // end.
    for (int i = 0; i < kDigestLength; ++i)
        if (!IsHexDigit(text[i]))
            return false;
    digest->Set(text, text + kDigestLength);
    return true;
}

// The digest of the first path in json[from, end): false when there is no path, or its digest
// is not 32 lower-case hexadecimal digits.
bool FirstPathDigest(const char16_t* json, int from, int end, CTextSpan* digest)
{
    const int pathLength = PatternLength(kPathMarker);
    const int path = FindPattern(json + from, end - from, kPathMarker, pathLength);
    if (path < 0)
        return false;
    // The digest follows the marker's '*' directly; fewer than kDigestLength units before end
    // means there is none.
    const int first = from + path + pathLength;
    return end - first >= kDigestLength && TakeDigest(json + first, digest);
}

// The records of the section that the marker opens, as [*from, *end): false when the result has
// no such section.
bool FindSection(const char16_t* json, int count, const char16_t* marker, int* from, int* end)
{
    const int markerLength = PatternLength(marker);
    const int section = FindPattern(json, count, marker, markerLength);
    if (section < 0)
        return false;
    *from = section + markerLength;
    // A section's records end where the next section marker begins, or at the end of the text.
    const int next = FindPattern(json + *from, count - *from, kSectionMarker, PatternLength(kSectionMarker));
    *end = next < 0 ? count : *from + next;
    return true;
}

// The digest the result names its main document by (its last "PageDigest" member, which only
// the top level has): false when it has none, or it is not 32 lower-case hexadecimal digits.
bool PageDigestMember(const char16_t* json, int count, CTextSpan* digest)
{
    const int markerLength = PatternLength(kPageDigestMarker);
    int found = -1;
    // The search goes on after each find so that the last occurrence wins.
    for (int from = 0;;) {
        const int at = FindPattern(json + from, count - from, kPageDigestMarker, markerLength);
        if (at < 0)
            break;
        found = from + at;
        from = found + markerLength;
    }
    if (found < 0)
        return false;
    const int first = found + markerLength;
    // The 32 digits must be followed by the closing quote, so a longer value is refused.
    return count - first >= kDigestLength + 1 && json[first + kDigestLength] == u'"' &&
           TakeDigest(json + first, digest);
}

}  // namespace

bool FindMainDocumentDigest(const char16_t* json, int length, CTextSpan* digest)
{
    digest->Clear();
    if (json == nullptr)
        return false;
    const int count = EffectiveLength(json, length);
    if (PageDigestMember(json, count, digest))
        return true;
    // A result stored before the member was written: the page's records are told by sections.
    int from = 0;
    int end = 0;
    // Tried in order: the first main-only section whose first record has a valid digest gives it.
    for (const char16_t* marker : kMainOnlySectionMarkers) {
        if (FindSection(json, count, marker, &from, &end) && FirstPathDigest(json, from, end, digest))
            return true;
    }
    // Every inline frame of the page has a record in the frame section, the page's own first, and
    // only the documents of those frames are searched besides the page. So the frame section's
    // first record is the page's; a frame section without records means that every record is.
    if (!FindSection(json, count, kFrameSectionMarker, &from, &end))
        return false;
    if (FirstPathDigest(json, from, end, digest))
        return true;
    // A frame section whose first record has no valid digest gives none; only a frame section with
    // no path at all falls back to the first path of the whole result.
    if (FindPattern(json + from, end - from, kPathMarker, PatternLength(kPathMarker)) >= 0)
        return false;  // a record whose digest is not one
    return FirstPathDigest(json, 0, count, digest);
}

void PathOfOwnResult(const char16_t* json, const char16_t* path, CWideText* out)
{
    out->Set(path != nullptr ? path : u"");
    CTextSpan digest;
    // A path that starts with '*' and the main document's digest loses both, e.g.
    // "*<digest>/html/body" becomes "/html/body"; any other path, or a result without a digest,
    // stays as copied.
    if (out->GetLength() < 1 + kDigestLength || out->Get()[0] != u'*' || !FindMainDocumentDigest(json, -1, &digest))
        return;
    for (int i = 0; i < kDigestLength; ++i)
        if (out->Get()[1 + i] != digest.start[i])
            return;
    // Copied into a new text before assigning, since the source points into out itself.
    CWideText rest(out->Get() + 1 + kDigestLength);
    *out = rest;
}

// ---- Frame address list ---------------------------------------------------------------------

int CutFrameList(const char16_t* data, int length, CTextArray* out)
{
    const int count = EffectiveLength(data, length);
    const int begin = FindPattern(data, count, kUrlsBeginMarker, kUrlsBeginMarkerLength);
    if (begin < 0)
        return 0;
    const int end = FindPattern(data, count, kUrlsEndMarker, kUrlsEndMarkerLength);
    // An end inside the start marker (`,"URLs":"}`) leaves no list rather than a negative one.
    const int first = begin + kUrlsBeginMarkerLength;
    if (end < first)
        return 0;
    CWideText list;
    AppendChars(&list, data + first, end - first);
    // Escaped tabs, CRs and LFs of the JSON string become the characters again; other escapes stay
    // as written.
    list.Replace(u"\\t", u"\t");
    list.Replace(u"\\r", u"\r");
    list.Replace(u"\\n", u"\n");
    if (list.IsEmpty())
        return 0;

    // Returns only the number of new entries: empty tokens and addresses out already holds are not
    // counted.
    const int before = out->GetCount();
    CTextTokenizer tokenizer(list.GetRaw());
    while (const char16_t* token = tokenizer.Next(u"\t", nullptr, false, true)) {
        if (*token != 0)
            out->AddUnique(token);
    }
    return out->GetCount() - before;
}

// ---- Captures -------------------------------------------------------------------------------

bool ReadCaptureCellNumber(const char16_t* contents, int length, uint32_t* number)
{
    const int count = EffectiveLength(contents, length);
    const char16_t* end = contents + count;
    int parts = 1;
    CTextSpan third;
    const char16_t* part = contents;
    // Counts the '/'-separated parts and keeps the third; at least five parts are needed, e.g.
    // "640/480/123/9/0" gives 123.
    for (;;) {
        const char16_t* slash = FindChar(part, end, u'/');
        if (parts == 3)
            third.Set(part, slash);
        if (slash == end)
            break;
        ++parts;
        part = slash + 1;
    }
    if (parts <= 4 || third.length == 0)
        return false;
    uint64_t value = 0;
    // Decimal digits only, up to UINT32_MAX; checked after each digit, so value never overflows.
    for (int i = 0; i < third.length; ++i) {
        if (!IsDigit(third.start[i]))
            return false;
        value = value * 10 + static_cast<uint64_t>(third.start[i] - u'0');
        if (value > UINT32_MAX)
            return false;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

bool EncodeCaptureDescription(const char16_t* description, CWideText* out)
{
    out->Empty();
    // A null or empty description gives an empty out and true.
    if (description == nullptr || *description == 0)
        return true;
    CByteBuffer utf8;
    // Each UTF-16 unit goes to Utf8Encode on its own, and the bytes are gathered before base64
    // encoding.
    for (const char16_t* p = description; *p != 0; ++p) {
        char bytes[4];
        const int n = Utf8Encode(bytes, *p);
        if (!utf8.Append(bytes, n))
            return false;
    }
    int base64Length = 0;
    char* base64 = Base64Encode(utf8.GetData(), utf8.GetCount(), &base64Length);
    if (base64 == nullptr)
        return false;
    char16_t* chars = out->GetBuffer(base64Length);
    if (chars == nullptr) {
        MemFree(base64);
        return false;
    }
    // '/' of the base64 text becomes '_', so the description adds no '/' to the cell's
    // slash-separated fields.
    for (int i = 0; i < base64Length; ++i)
        chars[i] = base64[i] == '/' ? u'_' : static_cast<char16_t>(static_cast<unsigned char>(base64[i]));
    out->ReleaseBuffer(base64Length);
    // The base64 buffer is freed on both paths once its characters are copied or the buffer could
    // not be had.
    MemFree(base64);
    return true;
}

bool AppendCaptureCell(CWideText* out, int index, int32_t width, int32_t height, uint32_t number,
                       int32_t base64Length, int32_t selection, const char16_t* encodedDescription)
{
    // Writes ":img<index>=width/height/number/base64Length/selection/", the description, then
    // ";:img<index>data=".
    if (out->AppendFormat(u":img%d=%d/%d/%u/%d/%d/", index, width, height, number, base64Length, selection) < 0)
        return false;
    // The description may be longer than the formatter's scratch: appended as it stands.
    if (encodedDescription != nullptr)
        out->Append(encodedDescription);
    return out->AppendFormat(u";:img%ddata=", index) >= 0;
}

bool AppendCaptureCellShort(CWideText* out, int index, int32_t width, int32_t height, uint32_t number,
                            int32_t selection)
{
    // The short form has base64Length 0, no description and an empty data member closed by ';'.
    return out->AppendFormat(u":img%d=%d/%d/%u/%d/%d;:img%ddata=;", index, width, height, number, 0, selection,
                             index) >= 0;
}

// Format replaces out with ":imgs=<count>;".
bool FormatCaptureCount(CWideText* out, int count) { return out->Format(u":imgs=%d;", count) >= 0; }

// ---- Item settings and check-item states ----------------------------------------------------

bool AppendItemSettingsSegment(CNarrowText* out, const char16_t* key, int32_t selection, int32_t hidden)
{
    // Writes ":key=selection,hidden;" as narrow text; key units outside ASCII become '?'.
    out->Append(":");
    if (key != nullptr) {
        const int length = WideLength(key);
        CNarrowText ascii;
        char* chars = ascii.GetBuffer(length);
        if (chars == nullptr && length > 0)
            return false;
        for (int i = 0; i < length; ++i)
            chars[i] = key[i] < 0x80 ? static_cast<char>(key[i]) : '?';
        ascii.ReleaseBuffer(length);
        out->Append(ascii.Get());
    }
    // A selection outside 0..2 is written as -1 and any non-zero hidden as 1, e.g. (5, 7) gives
    // "=-1,1;".
    const int32_t written = selection >= 0 && selection <= 2 ? selection : -1;
    CNarrowText numbers;
    if (numbers.Format("=%d,%d;", written, hidden != 0 ? 1 : 0) < 0)
        return false;
    out->Append(numbers.Get());
    return true;
}

bool AppendStateSegment(CWideText* out, const char16_t* key, int32_t value, int32_t minValue, int32_t maxValue)
{
    // A value outside [minValue, maxValue] writes nothing and still returns true.
    if (value < minValue || value > maxValue)
        return true;
    out->Append(u":");
    if (key != nullptr)
        out->Append(key);
    return out->AppendFormat(u"=%d;", value) >= 0;
}

CStateTextReader::CStateTextReader(const char16_t* text) : m_copy(text == nullptr ? u"" : text)
{
    // The tokenizer works on the reader's m_copy, so the keys it hands out point into it and last
    // only as long as the reader.
    m_tokenizer.Attach(m_copy.GetRaw());
}

bool CStateTextReader::Next(const char16_t** key, int32_t* value)
{
    // Tokens are split at ':' and count only as "key=digits;": one without '=', with a sign or
    // with anything but ';' after the digits is skipped, so "a=-1;" is passed over and "b=;" gives
    // 0.
    while (char16_t* token = m_tokenizer.Next(u":", nullptr, false, true)) {
        char16_t* equals = token;
        while (*equals != 0 && *equals != u'=')
            ++equals;
        if (*equals == 0)
            continue;
        const char16_t* digit = equals + 1;
        int64_t number = 0;
        for (; IsDigit(*digit); ++digit) {
            if (number <= INT32_MAX)
                number = number * 10 + (*digit - u'0');
        }
        // Only a token that passes this check has its '=' overwritten with a terminator, which
        // ends the key; skipped tokens stay unchanged.
        if (*digit != u';')
            continue;
        *equals = 0;
        *key = token;
        *value = number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
        return true;
    }
    return false;
}
