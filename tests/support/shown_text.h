// What a label or a tooltip shows of a text: markup is drawn (only its text is seen), plain text
// is shown as written.
#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

inline QString ShownText(const QString& text, Qt::TextFormat format)
{
    const bool markup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString ShownText(const QLabel* label) { return ShownText(label->text(), label->textFormat()); }

// A page title that markup would change.
inline const QString kMarkupTitle = QStringLiteral("<img src=x><b>t</b>");
