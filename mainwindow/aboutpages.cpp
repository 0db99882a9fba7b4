/*
 * Serves the About dialog's three UTF-8 HTML pages by index. The history and notice pages are
 * fixed literals measured with strlen. The shortcut page is built on its first request from
 * ShortcutRows, which merges the frame's and the work views' accelerator tables into one row per
 * served command. It is then cached in a function-local static, so later calls return the same
 * buffer.
 */
#include "mainwindow/aboutpages.h"

#include <cstring>
#include <string>

#include <QString>

#include "mainwindow/framecommands.h"
#include "mainwindow/menus.h"

namespace {

const char kHistoryPage[] = R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>변경 이력</title>
<style>body{font:13px sans-serif;margin:12px}h1{font-size:16px}li{margin:3px 0}</style></head>
<body><h1>변경 이력</h1>
<h2>2.1</h2>
<ul>
<li>KWCAG 2.1의 24개 검사 항목으로 웹 페이지를 검사합니다.</li>
<li>검사한 페이지를 프로젝트 파일에 저장하고 HTML 보고서를 만듭니다.</li>
<li>사이트를 수집하여 여러 페이지를 한 번에 검사합니다.</li>
<li>웹 페이지 소스 보기와 소스 안에서 찾기(Ctrl+F)를 제공합니다.</li>
<li>새 버전 확인은 HTTPS로만 하며, 받은 설치 프로그램을 실행하지 않고 받을 주소를 알려 줍니다.</li>
</ul></body></html>
)";

const char kNoticePage[] = R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>공개SW 사용정보</title>
<style>body{font:13px sans-serif;margin:12px}dt{font-weight:bold;margin-top:8px}</style></head>
<body><h1>공개SW 사용정보</h1>
<dl>
<dt>Qt 6</dt><dd>The Qt Company, LGPL 3.0</dd>
<dt>Qt WebEngine (Chromium)</dt><dd>The Qt Company and the Chromium authors, LGPL 3.0 and BSD-style licences</dd>
<dt>QScintilla</dt><dd>Riverbank Computing, GPL 3.0</dd>
<dt>zlib</dt><dd>Jean-loup Gailly and Mark Adler, zlib licence</dd>
<dt>LodePNG</dt><dd>Lode Vandevenne, zlib licence</dd>
<dt>RapidJSON</dt><dd>THL A29 Limited and Milo Yip, MIT licence</dd>
</dl></body></html>
)";

// Length counts the bytes before the terminator, so a page literal must hold no embedded NUL.
CAboutPage Page(const char* html) { return CAboutPage{html, unsigned(std::strlen(html))}; }

// HTML-escaping keeps a key text that contains '<' or '&' from being read as markup.
QString Escaped(const CWideText& text) { return QString::fromUtf16(text.Get(), text.GetLength()).toHtmlEscaped(); }

// The shortcut page, made once from the keyboard tables and the commands' texts.
const std::string& ShortcutPage()
{
    // Built once, on the first call; the returned reference and any pointer into it stay valid for
    // the rest of the program, which GetAboutPage relies on.
    static const std::string page = [] {
        QString html = QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>단축키 정보</title>\n"
            "<style>body{font:13px sans-serif;margin:12px}table{border-collapse:collapse}\n"
            "td,th{border:1px solid #999;padding:3px 8px;text-align:left}</style></head>\n"
            "<body><h1>단축키 정보</h1>\n<table>\n<tr><th>키</th><th>기능</th></tr>\n");
        for (const CShortcutRow& row : ShortcutRows()) {
            QString keys;
            for (const CWideText& key : row.keys) {
                if (!keys.isEmpty())
                    keys += QStringLiteral(", ");
                keys += Escaped(key);
            }
            html += QStringLiteral("<tr><td>") + keys + QStringLiteral("</td><td>") + Escaped(row.text) +
                    QStringLiteral("</td></tr>\n");
        }
        html += QStringLiteral("</table></body></html>\n");
        // The UTF-8 byte-order mark goes before the document, so the page's byte length is three
        // more than its HTML.
        return std::string("\xEF\xBB\xBF") + html.toUtf8().toStdString();
    }();
    return page;
}

}  // namespace

std::vector<CShortcutRow> ShortcutRows()
{
    // The frame's keys, then the keys only the work views have (Alt+T, Alt+C).
    std::vector<CAcceleratorEntry> entries = MainFrameAccelerators();
    // A work-view entry is added only when no frame entry has the same key and modifiers, so for a
    // shared key the frame's binding wins.
    for (const CAcceleratorEntry& view : WorkViewAccelerators()) {
        bool inFrame = false;
        for (const CAcceleratorEntry& frame : MainFrameAccelerators())
            inFrame = inFrame || (frame.key == view.key && frame.modifiers == view.modifiers);
        if (!inFrame)
            entries.push_back(view);
    }
    std::vector<CShortcutRow> rows;
    for (const CAcceleratorEntry& entry : entries) {
        // Entries for commands that are not served get no row.
        if (!IsServedAccelerator(entry.id))
            continue;
        const CWideText key = AcceleratorKeyText(entry);
        CShortcutRow* row = nullptr;
        // Rows are grouped by command id in order of first appearance, so a command bound to two
        // keys gets one row listing both keys in table order.
        for (CShortcutRow& existing : rows) {
            if (existing.id == entry.id)
                row = &existing;
        }
        if (!row) {
            rows.push_back(CShortcutRow{entry.id, {}, CommandShortText(entry.id)});
            // Taken after push_back, so growth of the vector cannot leave this pointer dangling.
            row = &rows.back();
        }
        // The same key text reached twice for one command, such as from both tables, is shown
        // once.
        bool known = false;
        for (const CWideText& shown : row->keys)
            known = known || shown.Compare(key) == 0;
        if (!known)
            row->keys.push_back(key);
    }
    return rows;
}

CAboutPage GetAboutPage(int index)
{
    switch (index) {
    case 0: return Page(kHistoryPage);
    // Pointer and size come from the cached static string, which outlives the returned struct.
    case 1: return CAboutPage{ShortcutPage().c_str(), unsigned(ShortcutPage().size())};
    case 2: return Page(kNoticePage);
    // Any other index yields an empty page of length 0.
    default: return CAboutPage{"", 0};
    }
}
