// quillora-phone-sim: a stand-in for the Quillora phone app.
//
//   quillora-phone-sim --name NAME [--code CODE] [--device DEVICE] [--state FILE]
//                      [--fixtures FILE] [--port N] [--no-publish] [--no-stdin]
//                      [--untrusted] [--allow-timeout SECONDS] [--work-seconds SECONDS]
//
// Events go to stdout as one JSON object per line: ready, code, pair, link,
// refused, request, register, beat, answer, message, sent, drop, pong, error;
// and from the app: ask (an allow question is on screen: method, id), open
// (id or null, by "computer" or "phone"), copy (from, id), stamp (id, stamp, poster),
// proposals (id, added, waiting), resolved (id, accepted, rejected, captions),
// work (work: a text or null), trusted (trusted), layout (a set was stored:
// id, name, new), applied (layout, project), template (an own template:
// id, name, change "added", "replaced" or "deleted"), current (id of the
// template in use, "" for none).
// Events about a connection are printed before the phone answers on it.
//
// Commands come on stdin as one JSON object per line, by "cmd":
//   job, cancel, send          messages on the worker channel (or any connection)
//   answer {method, ...}       fixed answer fields for a method from now on
//   hello {mode, answer}       overrides of the handshake's hello answer
//   refuse {text}              refuses every handshake with that text
//   allow, deny                the user answers the allow question(s) on screen
//   touch {id, poster?}        a project's poster changes (new stamp)
//   trust {on}                 whether projects open for the computer unasked
//   work {text?}               the job line in the project list; no text clears it
//   open {id?}                 the user opens a project on the phone itself (no id: closes it)
//   drop, ping, quit
// The program ends when stdin ends unless --no-stdin is given.
//
// Its parts: Session (one connection: handshake, frames, calls), PhoneApp
// (projects, posters, proposals, jobs, trust, layout sets, templates: the answers the app makes
// itself), PhoneState (pairs, code, and the fixed answers, which win over
// the app's), Control (the stdin commands) and Phone (listening, publishing,
// the connections).
#include "control.h"
#include "phone.h"
#include "link/wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A controller that vanishes must not kill us on a write to a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the Quillora phone app"));
    parser.addHelpOption();
    const QCommandLineOption name(QStringLiteral("name"), "Service name to publish.", "NAME", QStringLiteral("Quillora Sim"));
    const QCommandLineOption code(QStringLiteral("code"), "Pairing code (default: a random one).", "CODE");
    const QCommandLineOption device(QStringLiteral("device"), "The phone's name.", "DEVICE", QStringLiteral("iPhone ของสมชาย"));
    const QCommandLineOption state(QStringLiteral("state"), "File that keeps the pairs.", "FILE");
    const QCommandLineOption fixtures(QStringLiteral("fixtures"), "JSON object: method -> answer fields.", "FILE");
    const QCommandLineOption port(QStringLiteral("port"), "TCP port (default: any free one).", "N", QStringLiteral("0"));
    const QCommandLineOption noPublish(QStringLiteral("no-publish"), "Do not publish the service; ready once listening.");
    const QCommandLineOption noStdin(QStringLiteral("no-stdin"), "Take no commands; keep running after stdin ends.");
    const QCommandLineOption untrusted(QStringLiteral("untrusted"), "Ask the user before opening a project for the computer.");
    const QCommandLineOption allowTimeout(QStringLiteral("allow-timeout"), "Seconds the allow question waits.", "SECONDS",
                                          QStringLiteral("60"));
    const QCommandLineOption workSeconds(QStringLiteral("work-seconds"), "Seconds a started job shows as work (0: until cleared).",
                                         "SECONDS", QStringLiteral("8"));
    parser.addOptions({name, code, device, state, fixtures, port, noPublish, noStdin, untrusted, allowTimeout, workSeconds});
    parser.process(app);

    PhoneOptions options;
    options.name = parser.value(name);
    options.device = parser.value(device);
    options.stateFile = parser.value(state);
    options.fixturesFile = parser.value(fixtures);
    options.publish = !parser.isSet(noPublish);
    bool portOK = false;
    const uint portValue = parser.value(port).toUInt(&portOK);
    if (!portOK || portValue > 65535) {
        std::fprintf(stderr, "quillora-phone-sim: --port needs a number from 0 to 65535\n");
        return 2;
    }
    options.port = quint16(portValue);
    options.app.trusted = !parser.isSet(untrusted);
    for (auto [option, target] : {std::pair{&allowTimeout, &options.app.allowTimeout}, std::pair{&workSeconds, &options.app.workTime}}) {
        bool ok = false;
        const double seconds = parser.value(*option).toDouble(&ok);
        if (!ok || seconds < 0 || seconds > 86400) {
            std::fprintf(stderr, "quillora-phone-sim: --%s needs a number of seconds from 0 to 86400\n",
                         qPrintable(option->names().first()));
            return 2;
        }
        *target = std::chrono::milliseconds(qint64(seconds * 1000));
    }
    if (parser.isSet(code)) {
        auto normal = LinkWire::normalize(parser.value(code));
        if (!normal) {
            std::fprintf(stderr, "quillora-phone-sim: --code needs 12 characters of the pairing alphabet\n");
            return 2;
        }
        options.code = *normal;
    }

    Phone phone(options);
    if (!phone.start()) return 1;
    std::unique_ptr<Control> control;
    if (!parser.isSet(noStdin)) control = std::make_unique<Control>(phone);
    return app.exec();
}
