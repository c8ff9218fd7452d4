#include "applink.h"
#include "wire.h"

#include "discovery.h"
#include "error.h"
#include "store.h"

namespace {

const QString notPaired = QStringLiteral(
    "คอมเครื่องนี้ยังไม่ได้จับคู่กับแอป Quillora · ในแอปกด ⋯ › เชื่อมกับคอม แล้วรัน: quillora-link pair <รหัส>");
const QString notFound = QStringLiteral(
    "หาแอป Quillora ไม่เจอในเครือข่าย · เปิดโปรเจกต์ในแอป กด ⋯ › เชื่อมกับคอม เปิดสวิตช์ และให้ iPhone/iPad อยู่ Wi-Fi "
    "วงเดียวกับคอม (เปิดแอปค้างหน้าจอไว้)");

} // namespace

// Returns copies: QCoro's promise moves from whatever lvalue co_return names,
// which would empty `channel` and close the connection after every call.
QCoro::Task<std::shared_ptr<LinkChannel>> AppLink::open()
{
    if (channel) co_return std::shared_ptr<LinkChannel>(channel);
    const QList<SavedPair> pairs = Store::read();
    if (pairs.isEmpty()) throw LinkError(notPaired);
    const QList<Endpoint> endpoints = co_await browse(3);
    if (endpoints.isEmpty()) throw LinkError(notFound);

    // Arguments of an awaited coroutine call are named locals: GCC 12 may
    // destroy a temporary passed by value there twice.
    const QString mode = QStringLiteral("link");
    std::exception_ptr last;
    for (const Endpoint &endpoint : endpoints) {
        for (const SavedPair &pair : pairs) {
            try {
                Connection c = co_await connect(endpoint, mode, pair.id, pair.key);
                channel = c.channel;
                device = JsonText::text(c.hello, "device").value_or(pair.device);
                co_return std::shared_ptr<LinkChannel>(channel);
            } catch (...) {
                last = std::current_exception();
            }
        }
    }
    std::rethrow_exception(last);
}

QCoro::Task<QString> AppLink::call(QString method, Json params)
{
    // One request in flight per instance: the answer read is the answer to it.
    const auto turn = co_await m_serial.lock();
    Json answer;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            auto link = co_await open();
            const Json request = {{"id", next++}, {"method", JsonText::utf8(method)}, {"params", params}};
            const QByteArray bytes = LinkWire::json(request);
            co_await link->send(bytes);
            auto reply = JsonText::object(co_await link->receive());
            if (!reply) throw LinkError(QStringLiteral("ข้อมูลผิดรูปแบบ"));
            answer = std::move(*reply);
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        // Any failure drops the channel; the retry starts afresh (pairing
        // file, browse, handshake) with a new request id.
        if (channel) {
            channel->cancel();
            channel.reset();
        }
        if (attempt == 2) std::rethrow_exception(failure);
    }

    if (auto error = JsonText::text(answer, "error")) co_return refusalPrefix + *error;
    if (auto result = JsonText::text(answer, "result")) co_return *result;
    co_return QString();
}
