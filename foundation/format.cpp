// The printf-style formatter of the texts, one template for UTF-16 and 8-bit output. It never
// consults the process locale: numbers always use '.' and no grouping.
#include "foundation/text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace {

// va_list wrapped so that it can be passed by reference to the fetch helpers.
struct ArgList {
    // Each va_arg in the helpers advances this one shared list, so arguments are fetched strictly
    // in the order the conversions appear, '*' widths and precisions included.
    va_list ap;
};

template <typename Ch>
class Output {
public:
    Output(Ch* buffer, size_t cap) : m_buffer(buffer), m_cap(cap) {}

    void Put(Ch c)
    {
        if (m_count >= m_cap) {
            m_overflow = true;
            return;
        }
        m_buffer[m_count++] = c;
    }
    void Repeat(Ch c, size_t n)
    {
        for (size_t i = 0; i < n && !m_overflow; ++i)
            Put(c);
    }
    void Ascii(const char* s, size_t n)
    {
        for (size_t i = 0; i < n && !m_overflow; ++i)
            Put(Ch(static_cast<unsigned char>(s[i])));
    }
    void Units(const Ch* s, size_t n)
    {
        for (size_t i = 0; i < n && !m_overflow; ++i)
            Put(s[i]);
    }
    bool Overflow() const { return m_overflow; }
    size_t Count() const { return m_count; }
    void Terminate()
    {
        // The terminator is not counted and goes in only when a unit is left after the output.
        if (m_count < m_cap)
            m_buffer[m_count] = 0;
    }

private:
    Ch* m_buffer;
    size_t m_cap;
    size_t m_count = 0;
    bool m_overflow = false;
};

// Length modifiers: Int32 and Int64 come from "I32" and "I64", Wide from 'w'. A bare 'I' maps to
// PtrDiff.
enum class Size { None, Char, Short, Long, LongLong, IntMax, SizeT, PtrDiff, Int32, Int64, LongDouble, Wide };

// One parsed '%' field. Flags only record what was seen; the formatters decide which flags matter
// for each conversion.
struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: not given
    Size size = Size::None;
    char conv = 0;
};

// Reads the flags, width, precision and length of a conversion; p points behind '%'. Returns
// the position of the conversion character, or null for a malformed field.
template <typename Ch>
const Ch* ParseConversion(const Ch* p, Conversion& field, ArgList& args)
{
    // Flags may come in any order and may repeat; the loop stops at the first character that is
    // not a flag.
    for (;; ++p) {
        if (*p == '-')
            field.left = true;
        else if (*p == '+')
            field.plus = true;
        else if (*p == ' ')
            field.space = true;
        else if (*p == '#')
            field.alt = true;
        else if (*p == '0')
            field.zero = true;
        else
            break;
    }
    // A negative '*' width means left alignment with its magnitude, so -8 gives left and width 8.
    // INT_MIN cannot be negated and is clamped to INT_MAX.
    if (*p == '*') {
        int w = va_arg(args.ap, int);
        if (w < 0) {
            field.left = true;
            w = w == INT_MIN ? INT_MAX : -w;
        }
        field.width = w;
        ++p;
    } else {
        long long w = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            w = w * 10 + (*p - '0');
            // A written width above INT_MAX makes the field malformed, which fails the whole
            // format.
            if (w > INT_MAX)
                return nullptr;
        }
        field.width = int(w);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            int prec = va_arg(args.ap, int);
            // A negative '*' precision counts as no precision given, as if the '.' were absent.
            field.precision = prec < 0 ? -1 : prec;
            ++p;
        } else {
            long long prec = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                prec = prec * 10 + (*p - '0');
                if (prec > INT_MAX)
                    return nullptr;
            }
            field.precision = int(prec);
        }
    }
    switch (*p) {
    case 'h':
        ++p;
        field.size = Size::Short;
        if (*p == 'h') {
            field.size = Size::Char;
            ++p;
        }
        break;
    case 'l':
        ++p;
        field.size = Size::Long;
        if (*p == 'l') {
            field.size = Size::LongLong;
            ++p;
        }
        break;
    case 'j':
        ++p;
        field.size = Size::IntMax;
        break;
    case 'z':
        ++p;
        field.size = Size::SizeT;
        break;
    case 't':
        ++p;
        field.size = Size::PtrDiff;
        break;
    case 'L':
        ++p;
        field.size = Size::LongDouble;
        break;
    case 'w':
        ++p;
        field.size = Size::Wide;
        break;
    case 'I':
        ++p;
        // "I64" and "I32" each consume three characters; a lone 'I' is taken as pointer-sized.
        if (p[0] == '6' && p[1] == '4') {
            field.size = Size::Int64;
            p += 2;
        } else if (p[0] == '3' && p[1] == '2') {
            field.size = Size::Int32;
            p += 2;
        } else {
            field.size = Size::PtrDiff;
        }
        break;
    default:
        break;
    }
    // A format that ends right after '%', or a non-ASCII conversion unit, is malformed; narrowing
    // to char below is valid only because of this check.
    if (*p == 0 || static_cast<unsigned>(*p) > 0x7F)
        return nullptr;
    field.conv = char(*p);
    return p;
}

// Pads the body [prefix][zeros][digits] to the field's width.
template <typename Ch>
void EmitPadded(Output<Ch>& out, const Conversion& field, const char* prefix, size_t prefixLength, size_t zeros,
                const char* body, size_t bodyLength, bool zeroPad)
{
    // Layout is [spaces][prefix][pad zeros][precision zeros][body][spaces]. For example, width 6,
    // prefix "-", body "42" and zeroPad give "-00042". Left alignment wins over zero padding,
    // because pad zeros are written only when the field is not left-aligned.
    size_t total = prefixLength + zeros + bodyLength;
    size_t pad = size_t(field.width) > total ? size_t(field.width) - total : 0;
    if (!field.left && !zeroPad)
        out.Repeat(Ch(' '), pad);
    out.Ascii(prefix, prefixLength);
    if (!field.left && zeroPad)
        out.Repeat(Ch('0'), pad);
    out.Repeat(Ch('0'), zeros);
    out.Ascii(body, bodyLength);
    if (field.left)
        out.Repeat(Ch(' '), pad);
}

bool FetchInteger(const Conversion& field, ArgList& args, bool isSigned, unsigned long long& magnitude, bool& negative)
{
    // Char and short arguments arrive promoted to int, so they are read as int and then cut back
    // to their size. 'L' on an integer conversion reads a long long.
    negative = false;
    if (isSigned) {
        long long v;
        switch (field.size) {
        case Size::Char: v = static_cast<signed char>(va_arg(args.ap, int)); break;
        case Size::Short: v = static_cast<short>(va_arg(args.ap, int)); break;
        case Size::Long: v = va_arg(args.ap, long); break;
        case Size::LongLong:
        case Size::LongDouble:
        case Size::Int64: v = va_arg(args.ap, long long); break;
        case Size::IntMax: v = va_arg(args.ap, intmax_t); break;
        case Size::SizeT:
        case Size::PtrDiff: v = va_arg(args.ap, ptrdiff_t); break;
        case Size::Int32: v = va_arg(args.ap, int32_t); break;
        case Size::None:
        case Size::Wide: v = va_arg(args.ap, int); break;
        default: return false;
        }
        negative = v < 0;
        // Negating in unsigned arithmetic keeps LLONG_MIN exact: -9223372036854775808 gives the
        // magnitude 9223372036854775808 with no signed overflow.
        magnitude = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        return true;
    }
    switch (field.size) {
    case Size::Char: magnitude = static_cast<unsigned char>(va_arg(args.ap, unsigned)); break;
    case Size::Short: magnitude = static_cast<unsigned short>(va_arg(args.ap, unsigned)); break;
    case Size::Long: magnitude = va_arg(args.ap, unsigned long); break;
    case Size::LongLong:
    case Size::LongDouble:
    case Size::Int64: magnitude = va_arg(args.ap, unsigned long long); break;
    case Size::IntMax: magnitude = va_arg(args.ap, uintmax_t); break;
    case Size::SizeT:
    case Size::PtrDiff: magnitude = va_arg(args.ap, size_t); break;
    case Size::Int32: magnitude = va_arg(args.ap, uint32_t); break;
    case Size::None:
    case Size::Wide: magnitude = va_arg(args.ap, unsigned); break;
    default: return false;
    }
    return true;
}

template <typename Ch>
bool FormatInteger(Output<Ch>& out, const Conversion& field, ArgList& args)
{
    char conv = field.conv;
    bool isSigned = conv == 'd' || conv == 'i';
    unsigned long long v;
    bool negative;
    if (!FetchInteger(field, args, isSigned, v, negative))
        return false;
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[32];
    size_t n = 0;
    // Digits are produced least significant first and reversed afterwards. Thirty-two characters
    // hold the 22 octal digits of a 64-bit value.
    for (unsigned long long rest = v; rest != 0; rest /= base)
        digits[n++] = digitSet[rest % base];
    // Zero with precision 0 prints no digits at all, so "%.0d" of 0 is empty apart from padding.
    if (v == 0 && field.precision != 0)
        digits[n++] = '0';
    for (size_t i = 0; i < n / 2; ++i)
        std::swap(digits[i], digits[n - 1 - i]);

    char prefix[2];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (field.plus)
            prefix[prefixLength++] = '+';
        else if (field.space)
            prefix[prefixLength++] = ' ';
    }
    // Precision is a minimum digit count: 42 with "%.5d" gets three zeros, giving "00042".
    size_t zeros = field.precision > 0 && size_t(field.precision) > n ? size_t(field.precision) - n : 0;
    // '#' with octal guarantees a leading 0 only when no digit or precision zero already supplies
    // it. For example, 8 gives "010", and 0 with "%#.0o" gives "0".
    if (field.alt && base == 8 && zeros == 0 && (n == 0 || digits[0] != '0'))
        zeros = 1;
    // The "0x" or "0X" prefix is added only for non-zero values. A sign is never added for
    // hexadecimal, so the two-character prefix never overflows.
    if (field.alt && base == 16 && v != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conv;
    }
    // The '0' flag is ignored once a precision is given.
    EmitPadded(out, field, prefix, prefixLength, zeros, digits, n, field.zero && field.precision < 0);
    return true;
}

template <typename Ch>
void FormatPointer(Output<Ch>& out, const Conversion& field, ArgList& args)
{
    // Upper-case hexadecimal, zero-filled to the width of a pointer.
    uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
    char digits[2 * sizeof(uintptr_t)];
    for (size_t i = 0; i < sizeof(digits); ++i)
        digits[i] = "0123456789ABCDEF"[(v >> (4 * (sizeof(digits) - 1 - i))) & 0xF];
    // Only width and '-' affect a pointer; the digit count is always twice the pointer's byte
    // size, e.g. 16 on a 64-bit build.
    EmitPadded(out, field, "", 0, 0, digits, sizeof(digits), false);
}

// Runs std::to_chars into a growing buffer; returns the characters.
template <typename F>
bool ToChars(std::vector<char>& buffer, F value, std::chars_format format, int precision, size_t& length)
{
    // The buffer is doubled until the rendering fits. Once the buffer exceeds 2^26 characters the
    // value counts as unformattable and the conversion fails.
    for (;;) {
        std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
        if (r.ec == std::errc()) {
            length = size_t(r.ptr - buffer.data());
            return true;
        }
        if (buffer.size() > (size_t(1) << 26))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// Exponent of a scientific rendering ("d.ddde+XX").
int ExponentOf(const std::vector<char>& text, size_t length)
{
    // Reads the signed exponent after 'e' or 'p', so "1.23e+05" gives 5. Text without either gives
    // 0.
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == 'e' || text[i] == 'p')
            return std::atoi(text.data() + i + 1);
    }
    return 0;
}

void InsertPointBefore(std::vector<char>& text, size_t& length, size_t at)
{
    // With at equal to length the point is appended. The buffer grows by one when it is full.
    if (length + 1 > text.size())
        text.resize(length + 1);
    std::memmove(text.data() + at + 1, text.data() + at, length - at);
    text[at] = '.';
    ++length;
}

size_t FindOf(const std::vector<char>& text, size_t length, char c)
{
    // Returns length when the character is absent, so callers can use the result both as "not
    // found" and as the end of the text.
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == c)
            return i;
    }
    return length;
}

template <typename Ch, typename F>
bool FormatFloatValue(Output<Ch>& out, const Conversion& field, F value, size_t cap, int maxPrecision)
{
    char conv = field.conv;
    bool upper = conv == 'E' || conv == 'F' || conv == 'G' || conv == 'A';
    // Setting bit 0x20 maps E, F, G and A to their lower-case letters, so one comparison covers
    // both cases.
    char lower = char(conv | 0x20);
    // signbit rather than a comparison, so -0.0 prints as "-0.000000".
    bool negative = std::signbit(value);
    F magnitude = negative ? -value : value;

    char prefix[3];
    size_t prefixLength = 0;
    if (negative)
        prefix[prefixLength++] = '-';
    else if (field.plus)
        prefix[prefixLength++] = '+';
    else if (field.space)
        prefix[prefixLength++] = ' ';

    // Infinity and NaN ignore precision and are never zero-padded.
    if (std::isinf(magnitude) || std::isnan(magnitude)) {
        const char* word = std::isnan(magnitude) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        EmitPadded(out, field, prefix, prefixLength, 0, word, 3, false);
        return true;
    }

    int precision = field.precision;
    // Output at least as long as the precision cannot fit (except %g, whose zeros go).
    if (precision > 0 && size_t(precision) > cap && !(lower == 'g' && !field.alt))
        return false;

    std::vector<char> text(size_t(precision > 0 ? precision : 0) + 400);
    size_t length = 0;
    if (lower == 'f') {
        if (!ToChars(text, magnitude, std::chars_format::fixed, precision < 0 ? 6 : precision, length))
            return false;
        if (field.alt && precision == 0)
            InsertPointBefore(text, length, length);
    } else if (lower == 'e') {
        if (!ToChars(text, magnitude, std::chars_format::scientific, precision < 0 ? 6 : precision, length))
            return false;
        if (field.alt && precision == 0)
            InsertPointBefore(text, length, FindOf(text, length, 'e'));
    } else if (lower == 'g') {
        // C's %g rule: P digits (0 counts as 1) are tried in scientific form to learn the exponent
        // X after rounding. For P > X >= -4 the value is redone in fixed form with P-1-X decimals.
        // For example, 1234.5 with P=6 gives "1.23450e+03", X=3, then "1234.50". Because rounding
        // comes first, 999999.5 becomes 1e+06, so X=6 keeps scientific form.
        int p = precision < 0 ? 6 : precision == 0 ? 1 : precision;
        if (!field.alt && p > maxPrecision)
            p = maxPrecision;  // digits past the exact value are zeros, which %g drops anyway
        if (!ToChars(text, magnitude, std::chars_format::scientific, p - 1, length))
            return false;
        int x = ExponentOf(text, length);
        if (p > x && x >= -4) {
            if (!ToChars(text, magnitude, std::chars_format::fixed, p - 1 - x, length))
                return false;
        }
        // In fixed form expAt equals length, so the trimming below works on both renderings.
        size_t expAt = FindOf(text, length, 'e');
        bool hasPoint = FindOf(text, expAt, '.') < expAt;
        // Without '#', trailing zeros of the mantissa are dropped, and then a bare point:
        // "1.50000e-05" becomes "1.5e-05" and "1234.50" becomes "1234.5".
        if (!field.alt && hasPoint) {
            size_t end = expAt;
            while (end > 0 && text[end - 1] == '0')
                --end;
            if (end > 0 && text[end - 1] == '.')
                --end;
            std::memmove(text.data() + end, text.data() + expAt, length - expAt);
            length -= expAt - end;
        } else if (field.alt && !hasPoint) {
            InsertPointBefore(text, length, expAt);
        }
    } else {  // 'a'
        // Without a precision, the shortest exact hexadecimal digits are used. to_chars emits no
        // "0x", so it is added to the prefix after any sign, which is why the prefix holds three
        // characters.
        if (precision < 0) {
            std::to_chars_result r = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                                   std::chars_format::hex);
            if (r.ec != std::errc())
                return false;
            length = size_t(r.ptr - text.data());
        } else if (!ToChars(text, magnitude, std::chars_format::hex, precision, length)) {
            return false;
        }
        if (field.alt && FindOf(text, length, '.') == length)
            InsertPointBefore(text, length, FindOf(text, length, 'p'));
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    // Upper-casing also turns 'e', 'p' and the hex digits into capitals. Infinity and NaN returned
    // earlier, so only digits, points and these letters remain here.
    if (upper) {
        for (size_t i = 0; i < length; ++i) {
            if (text[i] >= 'a' && text[i] <= 'z')
                text[i] = char(text[i] - 32);
        }
    }
    // Unlike integers, the '0' flag applies to floats even with a precision; the zeros go after
    // the sign and "0x".
    EmitPadded(out, field, prefix, prefixLength, 0, text.data(), length, field.zero);
    return true;
}

template <typename Ch>
bool FormatFloat(Output<Ch>& out, const Conversion& field, ArgList& args, size_t cap)
{
    if (field.size == Size::LongDouble)
        return FormatFloatValue(out, field, va_arg(args.ap, long double), cap, 16500);
    return FormatFloatValue(out, field, va_arg(args.ap, double), cap, 800);
}

// One code point of UTF-8 from p (never past a terminator); returns the bytes used, 0 at the
// end. A malformed sequence gives U+FFFD for its first byte.
size_t DecodeUtf8(const unsigned char* p, char32_t& cp)
{
    // A terminator never passes the continuation test (0 & 0xC0 is not 0x80), so decoding stops at
    // it and never reads beyond the string.
    unsigned c = p[0];
    if (c == 0)
        return 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    cp = 0xFFFD;
    if (extra < 0)
        return 1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t v = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 1;
        v = (v << 6) | (p[i] & 0x3F);
    }
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values above U+10FFFF and surrogates are rejected. For example, C0 80
    // decodes to 0, below 0x80, so it yields U+FFFD for C0 alone. The stray 80 then yields its own
    // U+FFFD.
    if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 1;
    cp = v;
    return size_t(extra) + 1;
}

// Narrow (UTF-8) text to UTF-16, at most limit units; a pair is not split.
std::u16string WidenUtf8(const char* s, size_t limit)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    // The limit counts UTF-16 units; a supplementary code point needing two units that no longer
    // fit ends the output instead of leaving half a pair.
    while (out.size() < limit) {
        char32_t cp;
        size_t used = DecodeUtf8(p, cp);
        if (used == 0)
            break;
        if (cp >= 0x10000) {
            if (out.size() + 2 > limit)
                break;
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        p += used;
    }
    return out;
}

}  // namespace

// Converts UTF-16 to UTF-8 with a limit in bytes. A proper pair becomes four bytes, e.g. U+1F600
// gives F0 9F 98 80. A lone surrogate becomes U+FFFD in three bytes.
std::string NarrowToUtf8(const char16_t* s, size_t limit)
{
    std::string out;
    for (size_t i = 0; out.size() < limit && s[i]; ++i) {
        char32_t cp = s[i];
        size_t units = 1;
        // A high surrogate stops the output whenever fewer than four bytes remain, even if it
        // turns out to be unpaired and would need only three.
        if (cp >= 0xD800 && cp <= 0xDBFF && out.size() + 4 > limit)
            break;  // no room for a pair; do not read past the limit
        if (cp >= 0xD800 && cp <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            units = 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        char bytes[4];
        size_t n;
        if (cp < 0x80) {
            bytes[0] = char(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = char(0xC0 | (cp >> 6));
            bytes[1] = char(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = char(0xE0 | (cp >> 12));
            bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = char(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = char(0xF0 | (cp >> 18));
            bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = char(0x80 | (cp & 0x3F));
            n = 4;
        }
        // A code point that does not fit whole ends the output, so the result is never cut inside
        // a sequence.
        if (out.size() + n > limit)
            break;
        out.append(bytes, n);
        // Skips the low surrogate already merged into cp.
        i += units - 1;
    }
    return out;
}

namespace {

template <typename Ch>
void EmitText(Output<Ch>& out, const Conversion& field, const Ch* text, size_t length)
{
    // Width counts output units (bytes or UTF-16 units), not characters. The '0' flag has no
    // effect on text.
    size_t pad = size_t(field.width) > length ? size_t(field.width) - length : 0;
    if (!field.left)
        out.Repeat(Ch(' '), pad);
    out.Units(text, length);
    if (field.left)
        out.Repeat(Ch(' '), pad);
}

template <typename Ch>
size_t BoundedLength(const Ch* s, int precision)
{
    size_t n = 0;
    // The precision caps the units read, so an argument need not be terminated within the
    // precision.
    while ((precision < 0 || n < size_t(precision)) && s[n])
        ++n;
    return n;
}

// Whether a %s / %c of this field takes the wide kind of argument.
template <typename Ch>
bool TakesWide(const Conversion& field)
{
    // 'l' or 'w' forces a wide argument and 'h' a narrow one. Otherwise 's' and 'c' take the
    // output's own width and 'S' and 'C' the other. For example, %S in 8-bit output reads a
    // char16_t string.
    if (field.size == Size::Long || field.size == Size::Wide)
        return true;
    if (field.size == Size::Short)
        return false;
    bool ownWidth = field.conv == 's' || field.conv == 'c';
    return ownWidth == (sizeof(Ch) == sizeof(char16_t));
}

template <typename Ch>
void FormatString(Output<Ch>& out, const Conversion& field, ArgList& args)
{
    // The precision limits units of the output, so for a converted string it is applied during
    // conversion, not to the source.
    size_t limit = field.precision < 0 ? SIZE_MAX : size_t(field.precision);
    if (TakesWide<Ch>(field)) {
        const char16_t* s = va_arg(args.ap, const char16_t*);
        if (!s)
            s = u"(null)";
        if constexpr (sizeof(Ch) == sizeof(char16_t)) {
            EmitText(out, field, s, BoundedLength(s, field.precision));
        } else {
            std::string text = NarrowToUtf8(s, limit);
            EmitText(out, field, text.data(), text.size());
        }
    } else {
        const char* s = va_arg(args.ap, const char*);
        if (!s)
            s = "(null)";
        if constexpr (sizeof(Ch) == sizeof(char)) {
            EmitText(out, field, s, BoundedLength(s, field.precision));
        } else {
            std::u16string text = WidenUtf8(s, limit);
            EmitText(out, field, text.data(), text.size());
        }
    }
}

template <typename Ch>
void FormatChar(Output<Ch>& out, const Conversion& field, ArgList& args)
{
    // Characters arrive promoted to int. A wide character keeps the low 16 bits, a narrow one the
    // low 8.
    int value = va_arg(args.ap, int);
    if (TakesWide<Ch>(field)) {
        char16_t c = char16_t(value);
        if constexpr (sizeof(Ch) == sizeof(char16_t)) {
            EmitText(out, field, &c, 1);
        } else {
            char16_t one[2] = {c, 0};
            // A NUL character is emitted as a real 0 unit, because NarrowToUtf8 would stop at it
            // and yield nothing.
            std::string text = c == 0 ? std::string(1, '\0') : NarrowToUtf8(one, SIZE_MAX);
            EmitText(out, field, text.data(), text.size());
        }
    } else {
        unsigned char b = static_cast<unsigned char>(value);
        if constexpr (sizeof(Ch) == sizeof(char)) {
            char c = char(b);
            EmitText(out, field, &c, 1);
        } else {
            // A single byte is UTF-8 only when it is ASCII.
            char16_t c = b < 0x80 ? char16_t(b) : char16_t(0xFFFD);
            EmitText(out, field, &c, 1);
        }
    }
}

template <typename Ch>
int Format(Ch* buffer, size_t cap, const Ch* format, va_list va)
{
    // A null buffer is accepted only with cap 0; then any output overflows, so only a format
    // producing no units succeeds.
    if (!format || (!buffer && cap > 0))
        return -1;
    Output<Ch> out(buffer, cap);
    ArgList args;
    // Working on a copy leaves the caller's va_list unconsumed; the copy is ended before
    // returning.
    va_copy(args.ap, va);
    bool ok = true;
    for (const Ch* p = format; *p && ok && !out.Overflow(); ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        Conversion field;
        const Ch* conv = ParseConversion(p + 1, field, args);
        if (!conv) {
            ok = false;
            break;
        }
        // p is moved to the conversion character; the loop's ++p then steps past it.
        p = conv;
        switch (field.conv) {
        // "%%" consumes no argument; flags and width parsed before it are ignored.
        case '%': out.Put(Ch('%')); break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': ok = FormatInteger(out, field, args); break;
        case 'c':
        case 'C': FormatChar(out, field, args); break;
        case 's':
        case 'S': FormatString(out, field, args); break;
        case 'p': FormatPointer(out, field, args); break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // The capacity goes along so that a precision which cannot fit fails before any large
            // rendering is built.
            ok = FormatFloat(out, field, args, cap);
            break;
        // An unknown conversion, %n included, fails the whole call instead of being printed.
        default: ok = false; break;  // %n and anything unknown
        }
    }
    va_end(args.ap);
    // Overflow gives -1, not the length needed. When the output fills the buffer exactly, cap is
    // returned and no terminator is written.
    if (!ok || out.Overflow() || out.Count() > size_t(INT_MAX))
        return -1;
    out.Terminate();
    return int(out.Count());
}

}  // namespace

// UTF-16 entry point; returns the units written without the terminator, or -1.
int FormatToBuffer(char16_t* buffer, size_t cap, const char16_t* format, va_list args)
{
    return Format(buffer, cap, format, args);
}

// 8-bit entry point with the same rules; %s and %c take UTF-8 bytes, which pass through unchanged.
int FormatToBuffer(char* buffer, size_t cap, const char* format, va_list args)
{
    return Format(buffer, cap, format, args);
}
