#pragma once

// The small pictures of the four event kinds that the printed calendar places beside an event:
// 32 x 32, drawn in the 16 colours of the classic display palette on white.

#include <QImage>

enum class EventPicture { Call, Meeting, Letter, Todo };

QImage eventPicture(EventPicture kind);
