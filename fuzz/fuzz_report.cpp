// Fuzz target: what reports take from project files and pages. The PNG bytes of a capture are
// scaled as a report does (the size from their own header, so the row-by-row decoder runs, and
// a size that differs, so the general path runs); the same bytes as UTF-16 text go through the
// cleaning of page markup, whose every tag must be an allowed one with allowed attributes only,
// and through the other cell forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "evaluation/report.h"
#include "evaluation/reportimage.h"
#include "foundation/bitmap.h"

namespace {

bool OneOf(const std::string& name, std::initializer_list<const char*> list)
{
    for (const char* item : list)
        if (name == item)
            return true;
    return false;
}

// Every tag of the cleaned markup: an allowed element, attributes of the allowed set, each as
// name="value" with nothing in the value that could end it.
void CheckTags(const std::string& out)
{
    size_t i = 0;
    while ((i = out.find('<', i)) != std::string::npos) {
        size_t j = i + 1;
        if (j < out.size() && out[j] == '/')
            ++j;
        size_t n = j;
        while (n < out.size() && ((out[n] >= 'a' && out[n] <= 'z') || (out[n] >= '0' && out[n] <= '9')))
            ++n;
        const std::string name = out.substr(j, n - j);
        if (!OneOf(name, {"a", "b", "br", "caption", "div", "em", "i", "img", "li", "ol", "p", "small", "span",
                          "strong", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "u", "ul", "sub", "sup",
                          "code", "pre", "dl", "dt", "dd"}))
            std::abort();
        while (n < out.size() && out[n] == ' ') {
            const size_t eq = out.find("=\"", n);
            if (eq == std::string::npos)
                std::abort();
            if (!OneOf(out.substr(n + 1, eq - n - 1), {"alt", "title", "src", "href", "style", "class", "scope",
                                                      "colspan", "rowspan", "width", "height", "target", "rel"}))
                std::abort();
            const size_t close = out.find('"', eq + 2);
            if (close == std::string::npos || out.substr(eq + 2, close - eq - 2).find_first_of("<>") != std::string::npos)
                std::abort();
            n = close + 1;
        }
        if (n >= out.size() || out[n] != '>')
            std::abort();
        i = n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned w = 0;
    unsigned h = 0;
    std::vector<unsigned char> png;
    if (ReadPngSize(data, size, &w, &h) && w <= 4096 && h <= 4096) {
        ScalePngBytes(data, size, int(w), int(h), 33, png);
        ScalePngBytes(data, size, int(w) + 1, int(h), 50, png);
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    std::string out;
    AppendSanitizedMarkup(out, text.c_str(), int(text.size()));
    CheckTags(out);
    out.clear();
    AppendFindingCell(out, text.c_str(), int(text.size()));
    AppendHref(out, text.c_str());
    return 0;
}
