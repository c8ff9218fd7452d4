// Pairing with the phone app, forgetting a pairing, and the connection test.
#include "linkstate.h"

#include "link/discovery.h"
#include "link/error.h"
#include "link/pairing.h"
#include "link/wire.h"

namespace {

// The window browses shorter than the tool: it looks again on every pass.
constexpr double lookSeconds = 2.5;
constexpr double pairSeconds = 4;

const QString codeNote = QStringLiteral("รหัสมี 12 ตัว ตามที่แอปแสดง เช่น ABCD-EFGH-JKMN");
const QString pairBusy = QStringLiteral("กำลังจับคู่…");
const QString noPhone = QStringLiteral(
    "หาแอป Quillora ไม่เจอ · ในแอปเปิดโปรเจกต์ กด ⋯ › เชื่อมกับคอม แล้วเปิดสวิตช์ และให้อยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้");
const QString mismatch = QStringLiteral("รหัสไม่ตรงกับที่แอปแสดง (หรือถูกใช้ไปแล้ว) · ดูรหัสบนจอแอปอีกครั้ง");
const QString pairFailed = QStringLiteral("จับคู่ไม่ได้: ");

const QString testBusy = QStringLiteral("กำลังทดสอบ…");
const QString proposalHint = QStringLiteral("\n(ดูในแอปที่ ✨ ข้อเสนอ · กดไม่เอาได้)");
// The refusal word alone, without the colon and blank of the prefix.
const QString refusalWord = QStringLiteral("ทำไม่ได้");

// One harmless title that the user can reject in the app. "start" must go
// out as a double and "end" as an integer.
Json testProposal()
{
    Json op = Json::object();
    op["type"] = "add_title";
    op["text"] = "ทดสอบจาก Quillora Link";
    op["start"] = 0.5;
    op["end"] = 3;
    return Json{{"ops", Json::array({op})}};
}

} // namespace

QCoro::Task<> LinkState::look()
{
    const QList<Endpoint> found = co_await browse(lookSeconds);
    QStringList names;
    for (const Endpoint &endpoint : found) names.append(endpoint.name);
    setDevices(std::move(names));
    setPairs(Store::read());
}

QCoro::Task<> LinkState::pair()
{
    // Two runs would spend one code, and the later failure would hide the
    // earlier success.
    if (m_pairing) co_return;
    const std::optional<QString> code = LinkWire::normalize(m_code);
    if (!code) {
        setPairNote(codeNote);
        co_return;
    }
    m_pairing = true;
    setBusy(pairBusy);
    const QList<Endpoint> found = co_await browse(pairSeconds);
    if (found.isEmpty()) {
        setPairNote(noPhone);
    } else {
        const Pairing::Result result =
            co_await Pairing::pairWith(found, *code, {mismatch, Pairing::AfterSaveFailure::nextService});
        if (result.pair) {
            setPairs(result.saved);
            setCode(QString());
            setPairNote(QStringLiteral("จับคู่กับ ") + result.pair->device + QStringLiteral(" แล้ว"));
        } else {
            setPairNote(pairFailed + result.failure);
        }
    }
    setBusy(std::nullopt);
    m_pairing = false;
}

void LinkState::forget(const SavedPair &pair)
{
    // pair may be one of our own pairs, which setPairs replaces.
    const QString id = pair.id;
    QList<SavedPair> pairs = Store::read();
    pairs.removeIf([&](const SavedPair &p) { return p.id == id; });
    try {
        Store::save(pairs);
    } catch (...) {
        // Show what is stored, which the next look would show anyway,
        // rather than a pair that seems gone but comes back.
        pairs = Store::read();
    }
    setPairs(std::move(pairs));
}

QCoro::Task<> LinkState::test(bool sendProposal)
{
    setBusy(testBusy);
    // A connection of its own: box, its notes and the log stay untouched.
    AppLink link;
    std::exception_ptr failure;
    QString listed;
    QString note;
    try {
        listed = co_await link.call(QStringLiteral("list_projects"), Json::object());
        note = listed;
        if (sendProposal) {
            const QString proposed = co_await link.call(QStringLiteral("propose_edit_ops"), testProposal());
            note = listed + QStringLiteral("\n\n") + proposed + proposalHint;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (link.channel) link.channel->cancel();
    if (failure) {
        setTestOK(false);
        setTestNote(describe(failure));
    } else {
        // A refused test proposal does not fail the test.
        setTestOK(!listed.startsWith(refusalWord));
        setTestNote(note);
    }
    setBusy(std::nullopt);
}
