/*
 * Turns failed RapidJSON conditions into an abort or a thrown CJsonAssertion, and rewrites lone
 * surrogate escapes before a text is parsed. RepairLoneSurrogateEscapes scans the text once,
 * reading each four-digit escape through EscapedUnit and HexDigit, and copies the text into the
 * output only when the first escape needs rewriting.
 */
#include "foundation/json.h"

#include <cstdio>
#include <cstdlib>

void JsonAssertionFailed(const char* condition, const char* file, int line)
{
#if defined(KST_JSON_ASSERT_ABORTS)
    std::fprintf(stderr, "%s:%d: JSON assertion failed: %s\n", file, line, condition);
    std::abort();
#else
    (void)file;
    (void)line;
    // When called from RAPIDJSON_ASSERT, condition is the stringified expression, a string
    // literal, so the pointer the exception keeps remains valid after the throw.
    throw CJsonAssertion(condition);
#endif
}

namespace {

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The unit of a "\uXXXX" escape at text[i], or -1 when there is none.
long EscapedUnit(const char16_t* text, size_t length, size_t i)
{
    // Testing i >= length first keeps length - i from wrapping, and six units must remain for the
    // backslash, the u and four digits.
    if (i >= length || length - i < 6 || text[i] != u'\\' || text[i + 1] != u'u')
        return -1;
    long unit = 0;
    for (size_t k = 2; k < 6; ++k) {
        const int digit = HexDigit(text[i + k]);
        if (digit < 0)
            return -1;
        unit = unit << 4 | digit;
    }
    return unit;
}

}  // namespace

bool RepairLoneSurrogateEscapes(const char16_t* text, size_t length, std::u16string& repaired)
{
    bool changed = false;
    size_t i = 0;
    while (i < length) {
        if (text[i] != u'\\') {
            ++i;
            continue;
        }
        const long unit = EscapedUnit(text, length, i);
        if (unit < 0) {
            i += 2;  // another escape (or a broken one, which the parser refuses): skip its letter
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = EscapedUnit(text, length, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 12;
                continue;
            }
        } else if (unit < 0xDC00 || unit > 0xDFFF) {
            i += 6;
            continue;
        }
        if (!changed) {
            repaired.assign(text, length);
            changed = true;
        }
        repaired.replace(i + 2, 4, u"FFFD");
        i += 6;
    }
    return changed;
}
