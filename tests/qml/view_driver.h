#pragma once

// What the view tests drive: the window's model over a LinkState whose calls
// to the phone are recorded and answered by the test, a worker without
// Claude Code, and setters for the properties the views read. Made a QML
// singleton "Driver" beside the App singleton.

#include "app/linkstate.h"
#include "app/release.h"
#include "app/window_model.h"
#include "link/discovery.h"
#include "worker/worker.h"

#include <QJSValue>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class RecordingState : public LinkState {
public:
    struct Call {
        QString method;
        Json params;
    };
    QList<Call> calls;
    // Answers by method; a method without one is refused.
    QMap<QString, QString> answers;

protected:
    QCoro::Task<QString> callBox(QString method, Json params) override;
};

// Browses find the services the test names, at once; none can be reached,
// so no view test sends anything to a network.
class NamedDiscovery : public Discovery {
public:
    QStringList names;
    int browses = 0;
    QCoro::Task<QList<Endpoint>> browse(double seconds) override;
    QCoro::Task<QList<ResolvedAddress>> resolve(Endpoint endpoint, const async::CancelToken *cancel) override;
};

// The worker with its test seams open.
class DrivenWorker : public Worker {
public:
    using Worker::Worker;
    using Worker::clearLog;
    using Worker::note;
};

class ViewDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(LinkWindowModel *model READ model CONSTANT)

public:
    ViewDriver();
    ~ViewDriver() override;
    LinkWindowModel *model() { return m_model.get(); }

    // Back to a fresh model's values (the page setting included) and no
    // recorded calls.
    Q_INVOKABLE void reset();

    Q_INVOKABLE void setPairs(int count);
    Q_INVOKABLE void setReachable(bool value) { m_state->setReachable(value); }
    Q_INVOKABLE void setBusy(const QVariant &text);
    // rows: maps with id, name, open, length, detail (line defaults to name).
    Q_INVOKABLE void setProjects(const QVariantList &rows);
    Q_INVOKABLE void setPicked(const QVariant &id) { m_state->setPickedView(id); }
    Q_INVOKABLE void setWaiting(const QStringList &texts) { m_state->setWaiting(texts); }
    Q_INVOKABLE void setTrusted(bool value) { m_state->setTrusted(value); }
    Q_INVOKABLE void setWork(const QVariant &text);
    Q_INVOKABLE void setUpdate(const QString &version, const QString &notes);
    Q_INVOKABLE void setBoxNote(const QVariant &text, bool ok);
    Q_INVOKABLE void setThoughtBy(const QVariant &text);
    Q_INVOKABLE void setStartNote(const QVariant &text, bool ok);
    Q_INVOKABLE void setInstalledPrograms(int count);
    // A plain picture of one colour as the project's poster.
    Q_INVOKABLE void setPoster(const QString &id, const QString &color);
    Q_INVOKABLE void setCaptionQuestion(const QString &text, const QVariant &accept, const QVariant &reject);
    // Layout sets, read as the model reads the phone's: sets are maps with
    // id, name, parts (texts) and preview (a Base64 text); a form is one
    // layout object as JSON text, open in the editor as both copies (false
    // when it makes no form).
    Q_INVOKABLE void setLayouts(const QVariantList &sets);
    Q_INVOKABLE bool setLayoutForm(const QString &json, bool saved);
    Q_INVOKABLE void setLayoutNote(const QVariant &text, bool ok);
    // A PNG picture of width × height in vertical bands of the given colours,
    // left to right, as Base64.
    Q_INVOKABLE QString picture(int width, int height, const QStringList &colors);

    // The phone's answer to a method from now on.
    Q_INVOKABLE void answer(const QString &method, const QString &text) { m_state->answers.insert(method, text); }

    // Templates. Back to no gallery, pick, choice, idea or note, and a
    // worker without Claude Code.
    Q_INVOKABLE void resetTemplates();
    // groups: maps with name and items (maps with id, name, blurb, meta,
    // chips, lite, mine).
    Q_INVOKABLE void setTemplateGroups(const QVariantList &groups);
    Q_INVOKABLE void setTemplateCurrent(const QString &id) { m_state->setTemplateCurrent(id); }
    // templates: maps with id, name, about.
    Q_INVOKABLE void setMyTemplates(const QVariantList &templates);
    Q_INVOKABLE void setTemplateNote(const QVariant &text, bool ok);
    // The worker's Claude Code executable; undefined for none found.
    Q_INVOKABLE void setClaude(const QVariant &path);

    // Every call the phone received: {method, params} with params as JSON
    // values.
    Q_INVOKABLE QVariantList calls() const;
    Q_INVOKABLE void clearCalls() { m_state->calls.clear(); }

    // --- The phone, computer, programs and update cards ---
    // The phone services that browses find from now on, and how many
    // browses ran.
    Q_INVOKABLE void setFound(const QStringList &names) { m_discovery.names = names; }
    Q_INVOKABLE int browses() const { return m_discovery.browses; }
    Q_INVOKABLE void setDevices(const QStringList &names) { m_state->setDevices(names); }
    // count pairs saved in the pairing file, and the model reading them.
    Q_INVOKABLE void storePairs(int count);
    Q_INVOKABLE void setPairNote(const QVariant &text);
    // ok: true, false or undefined.
    Q_INVOKABLE void setTestNote(const QVariant &text, const QVariant &ok);
    Q_INVOKABLE void setUpdateNote(const QVariant &text);
    Q_INVOKABLE void setProgramNote(const QVariant &text);
    // The worker, switched off, with a stand-in Claude Code or none.
    Q_INVOKABLE void setClaudeFound(bool found);
    Q_INVOKABLE void noteWorker(const QString &text) { m_worker->note(text); }
    // Creates or removes Claude Desktop's and Codex's own folders in the
    // temporary home, puts a runnable tool at the installed place, rescans.
    Q_INVOKABLE void setProgramFolders(bool claude, bool codex);
    // The whole text of a local file; empty when there is none.
    Q_INVOKABLE QString fileText(const QUrl &file) const;
    // The links handed to the browser, in order.
    Q_INVOKABLE QStringList opened() const { return m_opened; }
    Q_INVOKABLE void openLink(const QUrl &url) { m_opened.append(url.toString()); }

private:
    void resetConnect();

    QTemporaryDir m_home;
    std::unique_ptr<RecordingState> m_state;
    std::unique_ptr<DrivenWorker> m_worker;
    std::unique_ptr<LinkWindowModel> m_model;
    NamedDiscovery m_discovery;
    // Release checks ask a closed port on loopback.
    ReleaseSite::TestSite m_site{QStringLiteral("https://127.0.0.1:9"), std::chrono::milliseconds(2000)};
    QStringList m_opened;
};
