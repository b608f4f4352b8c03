/*
 * Splits a filter line such as (AGE >= 18) into field name, operator and value text. parse keeps
 * the value nearly as written, because blanks and quotes may belong to it; scalarValue is the
 * second step, for values where they do not.
 */
#include "tables/FilterLine.h"

#include <cstring>
#include <utility>

QString FilterLine::scalarValue() const
{
    QString v = value.trimmed();
    // The size test keeps a lone quote from counting as both ends.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

FilterLine::Parsed FilterLine::parse(QStringView rawLine)
{
    const QStringView line = rawLine.trimmed();
    Parsed result;
    const char* const shape = "expected (FIELD operator VALUE)";
    if (!line.startsWith(QLatin1Char('(')) || !line.endsWith(QLatin1Char(')'))) {
        result.error = shape;
        return result;
    }
    const qsizetype close = line.size() - 1;
    qsizetype i = 1;
    while (i < close && line[i].isSpace())
        ++i;
    const qsizetype nameStart = i;
    while (i < close && !line[i].isSpace() && line[i] != QLatin1Char('=') &&
           line[i] != QLatin1Char('<') && line[i] != QLatin1Char('>'))
        ++i;
    result.line.field = line.mid(nameStart, i - nameStart).toString();
    while (i < close && line[i].isSpace())
        ++i;
    const QStringView rest = line.mid(i, close - i);
    // The two-character operators come first: with "<" ahead of "<=", the rest "<=5" would give Lt
    // and the value "=5".
    static const std::pair<const char*, Op> ops[] = {{"<>", Ne}, {"<=", Le}, {">=", Ge},
                                                     {"=", Eq},  {"<", Lt},  {">", Gt}};
    qsizetype opLength = 0;
    for (const auto& [text, op] : ops) {
        if (rest.startsWith(QLatin1String(text))) {
            result.line.op = op;
            opLength = static_cast<qsizetype>(std::strlen(text));
            break;
        }
    }
    if (result.line.field.isEmpty() || opLength == 0) {
        result.error = shape;
        return result;
    }
    QStringView value = rest.mid(opLength);
    // Only one blank after the operator is dropped; further ones stay in the value.
    if (value.startsWith(QLatin1Char(' ')))
        value = value.mid(1);
    result.line.value = value.toString();
    return result;
}
