#pragma once

// The faces of the schedule window and the views it opens, so each asks for the same family.

#include <QFont>
#include <QString>

namespace windowfonts {

inline QFont arial(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// What the original drew in the system's sans serif: a family the package installs
// (fonts-liberation2), where a generic name such as "Sans Serif" would be whatever each system
// maps it to, and can be wider than the labels are laid out for.
inline QFont sansSerif(int pixels)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

} // namespace windowfonts
