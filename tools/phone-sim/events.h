#pragma once

#include "link/json_text.h"

#include <QString>

// The stand-in phone reports everything it does as one JSON object per line
// on standard output; a test reads them as events.

// One JSON line on stdout, flushed.
void emitEvent(const Json &event);

// A text as a JSON string value in an event or a message.
inline Json textValue(const QString &text) { return JsonText::utf8(text); }
