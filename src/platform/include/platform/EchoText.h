#pragma once

// Outside input repeated in a message: in double quotes, with the characters that would break
// the message's line or change how a terminal shows it written as escapes, and cut to a length
// a message can hold.

#include <QString>

namespace EchoText {

inline constexpr qsizetype DefaultLength = 60;

// `text` as "…" with \" \\ \n \r \t and \xHH / \u{HHHH} for other control, separator and
// format characters; past `maxLength` characters it is cut and ends with the quote, "..." and
// the whole length ("ABC"... (100000 characters)).
QString quoted(const QString& text, qsizetype maxLength = DefaultLength);

} // namespace EchoText
