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
