/*
 * Picks the dialog font face from the installed scalable families and turns a point size into a
 * pixel height at the screen's DPI. PickInstalledFont gathers its null-ended argument list into an
 * array for PickInstalledFontFrom, which asks FindFamily for each face in order and writes the
 * first match, without its foundry, into a LOGFONTW. CreateUiFont runs that pick over kUiFontFaces
 * with the Hangul charset, takes the height from UiFontHeight and copies the result into a QFont.
 * The font database and the screen are consulted only when a QGuiApplication exists; otherwise
 * fixed fallbacks are used.
 */
#include "platform/uifont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The order is the preference: the first installed face wins. The trailing null ends the list for
// callers of UiFontFaces, and CreateUiFont leaves it out of its count.
const char16_t* const kUiFontFaces[] = {
    u"돋움", u"굴림", u"고딕", u"MS Shell Dlg", u"MS Sans Serif", u"Tahoma", u"Times New Roman", u"돋음", u"Arial",
    // The Korean faces of this platform, so that a Hangul face is found where none of the above is.
    u"NanumGothic", u"Noto Sans CJK KR", nullptr};

// A family as the database lists it, without a trailing " [foundry]".
QString BareFamily(const QString& family)
{
    // A bracket at position 0 keeps the name whole, and so does a name that does not end in ']'.
    // For example, "Arial [Monotype]" gives "Arial", and "A [b" is returned unchanged.
    const int bracket = family.indexOf(QLatin1String(" ["));
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

// The installed scalable family named face that covers the charset, or an empty text.
QString FindFamily(const QString& face, uint8_t charset)
{
    // DEFAULT_CHARSET searches every family and HANGEUL_CHARSET only the families that support
    // Korean writing. Any other charset, ANSI_CHARSET included, searches the Latin families.
    const QStringList families = charset == DEFAULT_CHARSET ? QFontDatabase::families()
                                 : charset == HANGEUL_CHARSET ? QFontDatabase::families(QFontDatabase::Korean)
                                                              : QFontDatabase::families(QFontDatabase::Latin);
    for (const QString& family : families) {
        if (BareFamily(family).compare(face, Qt::CaseInsensitive) != 0)
            continue;
        // A private or non-scalable family is skipped even when its name matches, and the loop
        // goes on to a later entry with the same bare name.
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isScalable(family))
            continue;
        return family;
    }
    return {};
}

void SetFaceName(LOGFONTW* out, const QString& face)
{
    // The name is cut to LF_FACESIZE - 1 units so that the terminating zero always fits; a 40-unit
    // face keeps 31.
    const int n = std::min<int>(int(face.size()), LF_FACESIZE - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(face.utf16()), n, out->lfFaceName);
    out->lfFaceName[n] = 0;
}

}  // namespace

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, so a * b cannot overflow. For example, MulDiv(10, 96, 72)
    // is (960 + 36) / 72 = 13, and MulDiv(-3, 1, 2) rounds 1.5 away from zero to -2.
    int64_t product = int64_t(a) * b;
    bool negative = (product < 0) != (c < 0);
    uint64_t num = product < 0 ? uint64_t(-product) : uint64_t(product);
    uint64_t den = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    uint64_t q = (num + den / 2) / den;
    // A negative result may reach INT32_MIN, one more in magnitude than INT32_MAX. Anything larger
    // returns -1.
    if (q > uint64_t(INT32_MAX) + (negative ? 1 : 0))
        return -1;
    return negative ? int(-int64_t(q)) : int(q);
}

int ScreenLogicalDpi()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    // The DPI is rounded to the nearest integer (143.9 gives 144), and a non-positive reading
    // falls back to 96.
    const int dpi = int(screen->logicalDotsPerInchY() + 0.5);
    return dpi > 0 ? dpi : 96;
}

// For example, a value of 10 gives 15 at 144 DPI and stays 10 at 72 DPI.
int ScaleForDpi(int value, int dpi) { return MulDiv(value, std::max(dpi, 96), 96); }

bool PickInstalledFontFrom(LOGFONTW* out, uint8_t charset, const char16_t* const* faces, int count)
{
    if (!out)
        return false;
    // Because out is zeroed first, a successful pick sets only the charset, the weight and the
    // face; the height and every other field stay 0.
    std::memset(out, 0, sizeof(*out));
    out->lfCharSet = charset;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Null and empty entries are skipped, but the loop still runs to count, so entries after a
        // null within count are tried.
        for (int i = 0; i < count; ++i) {
            if (!faces[i] || !faces[i][0])
                continue;
            const QString family = FindFamily(QString::fromUtf16(faces[i]), charset);
            if (family.isEmpty())
                continue;
            out->lfWeight = FW_NORMAL;
            SetFaceName(out, BareFamily(family));
            return true;
        }
    }
    // The fallback uses faces[0] even when it is empty. "system" is used only when count is 0 or
    // the first entry is null.
    SetFaceName(out, count > 0 && faces[0] ? QString::fromUtf16(faces[0]) : QStringLiteral("system"));
    return false;
}

bool PickInstalledFont(LOGFONTW* out, uint8_t charset, const char16_t* face, ...)
{
    std::vector<const char16_t*> faces;
    va_list args;
    va_start(args, face);
    // The argument list must end with a null pointer. A null face gives an empty list, so out gets
    // "system".
    for (const char16_t* f = face; f; f = va_arg(args, const char16_t*))
        faces.push_back(f);
    va_end(args);
    return PickInstalledFontFrom(out, charset, faces.data(), int(faces.size()));
}

const char16_t* const* UiFontFaces() { return kUiFontFaces; }

// For example, 9 points gives -12 at 96 DPI and -15 at 120 DPI. A dpi of 0 or less is treated as
// 96.
int UiFontHeight(int points, int dpi) { return -MulDiv(points, dpi > 0 ? dpi : 96, 72); }

QFont& CreateUiFont(QFont* font, int points, bool bold, int* pixelHeight, int dpi)
{
    static QFont scratch;
    // When font is null, every call writes the same function-static QFont, so the returned
    // reference changes on the next such call.
    QFont& target = font ? *font : scratch;
    LOGFONTW lf;
    const int faceCount = int(sizeof(kUiFontFaces) / sizeof(kUiFontFaces[0])) - 1;
    PickInstalledFontFrom(&lf, HANGEUL_CHARSET, kUiFontFaces, faceCount);
    lf.lfWidth = 0;
    lf.lfHeight = UiFontHeight(points, dpi > 0 ? dpi : ScreenLogicalDpi());
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;

    QFont made;
    made.setFamilies({QString::fromUtf16(lf.lfFaceName)});
    made.setStyleHint(QFont::SansSerif);
    // A negative height gives its magnitude. A height that is not negative, as for 0 points, is
    // raised to at least 1 pixel.
    made.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : std::max(1, lf.lfHeight));
    made.setWeight(bold ? QFont::Bold : QFont::Normal);
    target = made;
    if (pixelHeight)
        *pixelHeight = lf.lfHeight;
    return target;
}
