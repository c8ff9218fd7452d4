/*
 * Reads commands from standard input as newline-separated JSON objects and dispatches each by its
 * "cmd" text to the Phone, its PhoneState or its PhoneApp, in the order they arrive. A command
 * that cannot be carried out prints an "error" event and leaves the program running. Only the end
 * of input or a "quit" command stops the phone.
 */
#include "control.h"

#include "events.h"
#include "phone.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Every key of an object except the ones named.
Json without(const Json &object, std::initializer_list<const char *> keys)
{
    // Copies the object without the named keys; for example, without({"cmd":"job","job":7},
    // {"cmd"}) gives {"job":7}.
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool skip = false;
        // A key is skipped when it equals any of the names; an empty name list copies every key.
        for (const char *k : keys) skip = skip || it.key() == k;
        if (!skip) out[it.key()] = it.value();
    }
    return out;
}

} // namespace

// The notifier fires whenever standard input has bytes to read, and readInput drains it; nothing
// polls.
Control::Control(Phone &phone) : m_phone(phone), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &Control::readInput);
}

void Control::command(const Json &cmd)
{
    // A missing or non-text "cmd" gives an empty name, which matches no branch and ends as
    // "unknown command".
    const auto name = JsonText::text(cmd, "cmd").value_or(QString());
    // Returning fail(...) from command emits the error event and ends the command in one
    // statement.
    auto fail = [](const std::string &reason) { emitEvent({{"event", "error"}, {"reason", reason}}); };
    PhoneState &state = m_phone.state();
    if (name == "job" || name == "cancel") {
        // Only the connection that registered as a worker most recently receives jobs and cancels.
        const std::optional<int> worker = m_phone.newestWorker();
        if (!worker) return fail("no registered worker connection");
        // A job forwards every field but "cmd"; a cancel sends only the job id. For example,
        // {"cmd":"cancel","job":3} sends {"cancel":3}, and without "job" it sends {"cancel":null}.
        const Json message = name == "job" ? without(cmd, {"cmd"}) : Json{{"cancel", cmd.contains("job") ? cmd["job"] : Json()}};
        m_phone.sendTo(*worker, message);
    } else if (name == "send") {
        // Any message, to one connection ("conn") or the newest worker.
        const int conn = cmd.contains("conn") && cmd["conn"].is_number_integer() ? cmd["conn"].get<int>()
                                                                               : m_phone.newestWorker().value_or(-1);
        // With no "conn" and no worker, conn is -1, which sendTo never finds; that gives the same
        // error as a missing or non-object message.
        if (!cmd.contains("message") || !cmd["message"].is_object() || !m_phone.sendTo(conn, cmd["message"]))
            return fail("nothing to send to");
    } else if (name == "answer") {
        const auto method = JsonText::text(cmd, "method");
        if (!method) return fail("answer needs a method");
        // The remaining fields replace any earlier fixed answer for that method and win over the
        // app's own answer from now on.
        state.setAnswer(JsonText::utf8(*method), without(cmd, {"cmd", "method"}));
    } else if (name == "hello") {
        const auto mode = JsonText::text(cmd, "mode");
        if (!mode || !cmd.contains("answer") || !cmd["answer"].is_object()) return fail("hello needs a mode and an answer object");
        // The overrides for a mode are replaced whole, not merged with earlier ones.
        state.setHelloOverrides(JsonText::utf8(*mode), cmd["answer"]);
    } else if (name == "refuse") {
        // A missing or non-text "text" clears the refusal, so handshakes succeed again.
        state.setRefusal(JsonText::text(cmd, "text"));
    } else if (name == "allow" || name == "deny") {
        // The user answers the question on the phone's screen.
        if (!m_phone.app().reply(name == "allow" ? PhoneApp::Reply::allow : PhoneApp::Reply::deny))
            return fail("no question waits for an answer");
    } else if (name == "touch") {
        const auto id = JsonText::text(cmd, "id");
        std::optional<bool> poster;
        if (cmd.contains("poster")) {
            if (!cmd["poster"].is_boolean()) return fail("touch: poster must be true or false");
            // Without "poster" the value stays empty, and the app's touch decides what that means.
            poster = cmd["poster"].get<bool>();
        }
        // A missing id and an id the app rejects both give the same error.
        if (!id || !m_phone.app().touch(*id, poster)) return fail("touch needs the id of a project");
    } else if (name == "trust") {
        if (!cmd.contains("on") || !cmd["on"].is_boolean()) return fail("trust needs on: true or false");
        m_phone.app().setTrusted(cmd["on"].get<bool>());
    } else if (name == "work") {
        // An absent or null "text" clears the work line; any other non-text value is an error.
        const bool set = cmd.contains("text") && !cmd["text"].is_null();
        if (set && !cmd["text"].is_string()) return fail("work: text must be a text");
        m_phone.app().setWork(set ? JsonText::text(cmd, "text") : std::nullopt);
    } else if (name == "open") {
        // Without an id the user went back to the project list: none is open.
        const auto id = JsonText::text(cmd, "id");
        // An id that is present but neither null nor text is rejected; absent or null means no
        // project is open.
        if (cmd.contains("id") && !cmd["id"].is_null() && !id) return fail("open: id must be a text");
        if (!m_phone.app().openByUser(id)) return fail("open: no such project");
    } else if (name == "drop") {
        // Only the connections end; the server keeps listening, so a computer can connect again.
        m_phone.dropAll();
    } else if (name == "ping") {
        // Lets a controller know every earlier event has been printed.
        emitEvent({{"event", "pong"}});
    } else if (name == "quit") {
        // quit ends the event loop after the cancelled sessions have had a turn, so this returns
        // first.
        m_phone.quit(0);
    } else {
        fail("unknown command");
    }
}

void Control::readInput()
{
    // A line longer than one read is gathered across several reads in m_buffer.
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // An interrupted or would-block read is not the end of input; the next notification retries.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Both end of file (0) and a hard read error end the phone; disabling the notifier stops it
    // firing again while quit unwinds.
    if (n <= 0) {  // the controller went away
        m_notifier.setEnabled(false);
        m_phone.quit(0);
        return;
    }
    m_buffer.append(buffer, n);
    qsizetype end;
    // Only complete lines are handled; for example, with "{...}\n{\"cm" buffered, the first object
    // runs and "{\"cm" waits for the rest.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        // trimmed also drops a trailing carriage return, so CRLF input works.
        const QByteArray line = m_buffer.left(end).trimmed();
        m_buffer.remove(0, end + 1);
        // Blank lines are skipped without an error event.
        if (line.isEmpty()) continue;
        auto cmd = JsonText::object(line);
        if (!cmd) {
            emitEvent({{"event", "error"}, {"reason", "a command line is not a JSON object"}});
            continue;
        }
        command(*cmd);
    }
}
