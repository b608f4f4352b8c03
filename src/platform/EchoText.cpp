/*
 * Makes text printable inside double quotes, escaping characters that would be invisible, break
 * the line or disturb its direction. It walks the UTF-16 text by code point and stops after
 * maxLength of them.
 */
#include "platform/EchoText.h"

namespace {

bool needsEscape(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    // Includes the direction marks, which could reorder the surrounding message on screen.
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace

QString EchoText::quoted(const QString& text, qsizetype maxLength)
{
    QString out = QStringLiteral("\"");
    // Counts source characters, not output length: an escape or a surrogate pair counts once.
    qsizetype shown = 0;
    qsizetype i = 0;
    while (i < text.size() && shown < maxLength) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (c == U'"' || c == U'\\')
            out += QLatin1Char('\\') + QChar(c);
        else if (c == U'\n')
            out += QLatin1String("\\n");
        else if (c == U'\r')
            out += QLatin1String("\\r");
        else if (c == U'\t')
            out += QLatin1String("\\t");
        else if (c >= 0xDC80 && c <= 0xDCFF) // a byte of a file name that is not UTF-8
            out +=
                QStringLiteral("\\x%1").arg(static_cast<uint>(c - 0xDC00), 2, 16, QLatin1Char('0'));
        else if (needsEscape(c) && c < 0x100)
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
        else if (needsEscape(c))
            out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            out += text.mid(i, width);
        i += width;
        ++shown;
    }
    out += QLatin1Char('"');
    // Added outside the closing quote, so it cannot pass for content: "abcdef" cut at 3 gives
    // "abc"... (6 characters).
    if (i < text.size())
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}
