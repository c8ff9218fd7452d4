#pragma once

#include "json_text.h"

#include <QByteArray>

// The phone's two handshake answers, read from their bytes. Both throw
// LinkError: "ข้อมูลผิดรูปแบบ" for anything but a JSON object, the phone's own
// text when "error" holds a text (an "error" of any other type is ignored).

// The step-2 answer: the 16-byte server nonce; "แอปตอบผิดรูปแบบ" when "nonce"
// is not strict standard Base64 of exactly 16 bytes.
QByteArray serverNonce(const QByteArray &step2);

// The step-4 answer: the whole object.
Json helloAnswer(const QByteArray &step4);
