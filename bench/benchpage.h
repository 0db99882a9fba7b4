// The generated pages of the engine benchmarks.
#pragma once

#include <QByteArray>

// The page the generated pages frame, served as "frame.html" beside them.
inline const char kBenchFramePage[] =
    "<!DOCTYPE html><html lang=\"en\"><head><title>Frame</title></head><body><p>Frame</p></body></html>";

// A page of about n elements: text, images, links, forms, tables, background images and an
// inline frame ("frame.html", kBenchFramePage) every 250 sections.
inline QByteArray MakeBenchPage(int n)
{
    QByteArray html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bench page</title><style>"
        "body { font: 14px sans-serif; } section { margin: 4px; padding: 2px; border: 1px solid #ccc; }"
        "h2 { font-size: 16px; } .bg { background-image: url(bg.png); width: 120px; height: 20px; }"
        "table td, table th { padding: 2px; } li a { color: #036; }</style></head><body>"
        "<a href=\"#main\">본문 바로가기</a><div id=\"main\">";
    int elements = 8;  // html, head, meta, title, style, body, a, div
    for (int i = 0; elements < n; ++i) {
        const QByteArray k = QByteArray::number(i);
        html += "<section><h2>Section " + k + "</h2><div class=\"text\">"
                "<p>Some <strong>text</strong> of block " + k + " with <a href=\"page" + k + ".html\">a link</a> and "
                "<em>emphasis</em>.</p><p>More <span>plain</span> text, <span>spans</span> and <b>bold</b> words.</p>"
                "<p><span>Another</span> <span>paragraph</span> <i>here</i>.</p></div>"
                "<img src=\"img/" + k + ".png\"" + (i % 3 ? QByteArray(" alt=\"Picture ") + k + "\"" : QByteArray()) + ">"
                "<ul><li><span>Item</span></li><li><span>Item</span></li><li>Item <em>one</em></li>";
        elements += 23;
        if (i % 4 == 0) {
            html += "<li><a href=\"#\" onclick=\"window.open('w" + k + ".html')\">Open</a></li>";
            elements += 2;
        }
        html += "</ul>";
        if (i % 2 == 0) {
            html += "<form><label for=\"f" + k + "\">Name</label><input id=\"f" + k + "\" type=\"text\">"
                    "<select title=\"Choice\"><option>1</option></select></form>";
            elements += 5;
        }
        if (i % 3 == 0) {
            html += "<table><caption>Table " + k + "</caption><tr><th scope=\"col\">Head</th><td>Data</td></tr></table>";
            elements += 6;
        }
        if (i % 10 == 0) {
            html += "<div class=\"bg\">Background " + k + "</div>";
            ++elements;
        }
        if (i % 250 == 0) {
            html += "<iframe title=\"Frame\" src=\"frame.html\" width=\"100\" height=\"40\"></iframe>";
            ++elements;
        }
        html += "</section>";
    }
    html += "</div></body></html>";
    return html;
}

// A page of about n elements, most of them direct children of one list: headings, paragraphs
// with links, images, links, forms, tables and background images, with every fifth child
// carrying one of 50 ids (each id used many times).
inline QByteArray MakeFlatListPage(int n)
{
    QByteArray html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Flat list</title><style>"
        ".bg { background-image: url(bg.png); width: 120px; height: 20px; }</style></head><body><ul>";
    int elements = 7;  // html, head, meta, title, style, body, ul
    for (int i = 0; elements < n; ++i) {
        const QByteArray k = QByteArray::number(i);
        const QByteArray id = i % 5 == 0 ? " id=\"dup" + QByteArray::number(i % 50) + "\"" : QByteArray();
        switch (i % 7) {
        case 0: html += "<h2" + id + ">Heading " + k + "</h2>"; elements += 1; break;
        case 1: html += "<p" + id + ">Paragraph " + k + " with <a href=\"p" + k + ".html\">a link</a>.</p>"; elements += 2; break;
        case 2: html += "<img" + id + " src=\"img/" + k + ".png\"" + (i % 3 ? " alt=\"Picture\"" : "") + ">"; elements += 1; break;
        case 3: html += "<a" + id + " href=\"l" + k + ".html\">Link " + k + "</a>"; elements += 1; break;
        case 4:
            html += "<form" + id + "><label for=\"f" + k + "\">Name</label><input id=\"f" + k + "\" type=\"text\"></form>";
            elements += 3;
            break;
        case 5:
            html += "<table" + id + "><tr><th>Head " + k + "</th><td>Data</td></tr></table>";
            elements += 5;  // table, tbody, tr, th, td
            break;
        default: html += "<li" + id + " class=\"bg\">Background " + k + "</li>"; elements += 1; break;
        }
    }
    html += "</ul></body></html>";
    return html;
}

// A page with one table of the given number of rows: a header cell, a data cell and a link per
// row.
inline QByteArray MakeTablePage(int rows)
{
    QByteArray html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Table</title></head><body>"
        "<table><caption>Rows</caption><thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Value</th>"
        "<th scope=\"col\">Link</th></tr></thead><tbody>";
    for (int i = 0; i < rows; ++i) {
        const QByteArray k = QByteArray::number(i);
        html += "<tr><th scope=\"row\">Row " + k + "</th><td>" + k + "</td><td><a href=\"r" + k + ".html\">Open</a></td></tr>";
    }
    html += "</tbody></table></body></html>";
    return html;
}

// Elements in a page of about n elements (MakeTablePage: 5 per row and 13 around them).
inline int TablePageRows(int n) { return n > 13 ? (n - 13) / 5 : 1; }

// A page of about n elements in small nested blocks, every one of them carrying one of 50 ids.
inline QByteArray MakeRepeatedIdsPage(int n)
{
    QByteArray html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Ids</title></head><body>";
    int elements = 5;  // html, head, meta, title, body
    for (int i = 0; elements < n; i += 4) {
        const auto id = [&](int j) { return " id=\"d" + QByteArray::number((i + j) % 50) + "\""; };
        html += "<div" + id(0) + "><h3" + id(1) + ">Block</h3><p" + id(2) + ">Text <a" + id(3) +
                " href=\"x.html\">link</a></p></div>";
        elements += 4;
    }
    html += "</body></html>";
    return html;
}
