#pragma once

#include <QString>
#include <QStringView>

// One filter line of a TwwTable: (FIELD op VALUE), op one of = <> < > <= >=.
struct FilterLine {
    enum Op { Eq, Ne, Lt, Gt, Le, Ge };

    QString field;
    Op op = Eq;
    // Everything after the operator and the one blank that follows it, up to the closing
    // parenthesis, exactly as it stands: a text field is compared with this, so a user code
    // keeps its blanks and quotes and can never add a condition.
    QString value;

    // The value of a field that holds no text (logical, number, date, time): the blanks
    // around it and one pair of surrounding double quotes are not part of it.
    QString scalarValue() const;

    struct Parsed;
    // The parts of `line` (blanks around the whole line are ignored), or why it is not a filter
    // line.
    static Parsed parse(QStringView line);
};

struct FilterLine::Parsed {
    FilterLine line;
    const char* error = nullptr; // set when the line cannot be parsed
};
