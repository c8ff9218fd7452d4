#pragma once

#include "async.h"
#include "channel.h"
#include "json_text.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

inline const QString refusalPrefix = QStringLiteral("ทำไม่ได้: ");

// One request, one answer text, to the paired phone app. Calls on one
// instance are served strictly one at a time.
class AppLink {
public:
    AppLink() = default;
    // The answer's "result" text, or the refusal prefix plus its "error" text.
    // Throws LinkError when the link fails twice.
    QCoro::Task<QString> call(QString method, Json params);

    std::shared_ptr<LinkChannel> channel;
    qint64 next = 1;
    QString device;

private:
    QCoro::Task<std::shared_ptr<LinkChannel>> open();
    async::Mutex m_serial;
};
