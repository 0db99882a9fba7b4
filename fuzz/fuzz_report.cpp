// Fuzz target: what reports take from project files and pages. The PNG bytes of a capture are
// scaled as a report does (the size from their own header, so the row-by-row decoder runs, and
// a size that differs, so the general path runs); the same bytes as UTF-16 text go through the
// cleaning of page markup and the other cell forms, whose output must hold no "<script".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation/report.h"
#include "evaluation/reportimage.h"
#include "foundation/bitmap.h"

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
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    if (out.find("<script") != std::string::npos || out.find(" onerror") != std::string::npos)
        std::abort();
    out.clear();
    AppendFindingCell(out, text.c_str(), int(text.size()));
    AppendHref(out, text.c_str());
    return 0;
}
