/*
 * Fakes the window's back end for QML view tests. The constructor points HOME and the XDG folders
 * at a temporary directory, installs a discovery that only lists names, and routes https links to
 * openLink. It then builds a model over a RecordingState and a worker. RecordingState logs every
 * callBox call and answers from a per-method table. Slots let QML put the state into chosen
 * shapes, with null or undefined values turned into nullopt. Other slots return the recorded
 * calls, and reset and resetConnect bring everything back to a fresh start between tests.
 */
#include "view_driver.h"

#include "app/layout_form.h"
#include "link/error.h"
#include "app/mcp_entry.h"
#include "link/store.h"

#include <QBuffer>
#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPainter>

// Every call is logged, even unanswered ones, so that calls() can show what the view asked for.
QCoro::Task<QString> RecordingState::callBox(QString method, Json params)
{
    calls.append({method, params});
    const auto it = answers.constFind(method);
    // A method with no entry in answers gets refusalPrefix followed by a note.
    if (it == answers.constEnd()) co_return refusalPrefix + QStringLiteral("no answer in this test");
    co_return *it;
}

ViewDriver::ViewDriver()
{
    // The model reads and writes the pairing file and settings: keep them
    // out of the user's home.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("CODEX_HOME", (m_home.path() + QStringLiteral("/.codex")).toUtf8());
    // Replaces discovery with the fake, whose browse lists only the names a test sets.
    setDiscovery(&m_discovery);
    // QDesktopServices calls this object's openLink slot for https links instead of opening a
    // browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openLink");
    m_state = std::make_unique<RecordingState>();
    m_worker = std::make_unique<DrivenWorker>(std::nullopt);
    // The environment is changed before this line, so the model's settings file and any paths it
    // reads lie in the temporary home.
    m_model = std::make_unique<LinkWindowModel>(*m_state, *m_worker, m_home.path() + QStringLiteral("/settings.ini"));
}

ViewDriver::~ViewDriver()
{
    // The model was built over the worker, so it goes first; the handler and the discovery are
    // removed after it.
    m_model.reset();
    m_worker.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    setDiscovery(nullptr);
}

// Clears every field a test may set and returns to the projects page, then clears the connection
// state through resetConnect.
void ViewDriver::reset()
{
    // A default-built state supplies the start values, so these fields return to the defaults
    // without the values being repeated here.
    const LinkState fresh;
    LinkState &s = *m_state;
    s.setCaptionQuestion(std::nullopt);
    s.setPairs({});
    s.setReachable(false);
    s.setBusy(std::nullopt);
    s.setProjects({});
    s.setPicked(std::nullopt);
    s.setPosters({});
    s.setPosterStamp({});
    s.setCommand({});
    s.setWaiting({});
    s.setTrusted(false);
    s.setWork(std::nullopt);
    s.setUpdate(std::nullopt);
    s.setUpdateSetAside(false);
    s.setBoxNote(std::nullopt);
    s.setBoxOK(true);
    s.setThoughtBy(std::nullopt);
    s.setStartNote(std::nullopt);
    s.setStartOK(true);
    s.setPrograms({});
    s.setStartMode(fresh.startMode());
    s.setStartLength(fresh.startLength());
    s.setStartCount(fresh.startCount());
    s.setStartSplit(fresh.startSplit());
    s.setStartCaptions(fresh.startCaptions());
    s.setStartKeep(fresh.startKeep());
    s.setUseComputer(fresh.useComputer());
    s.setMayCut(fresh.mayCut());
    s.setCopyFirst(fresh.copyFirst());
    s.setLayouts({});
    s.closeLayoutForm();
    s.setLayoutNote(std::nullopt);
    s.setLayoutOK(fresh.layoutOK());
    // Answers and the call log are cleared too, so one test's replies do not leak into the next.
    m_state->answers.clear();
    m_state->calls.clear();
    m_model->setPageRaw(QStringLiteral("projects"));
    resetConnect();
}

// Builds count pairs; for count 2 these are "pair-0" with a key of 32 'a' bytes and "pair-1" with
// 32 'b' bytes, named iPhone and "iPad 1".
void ViewDriver::setPairs(int count)
{
    QList<SavedPair> pairs;
    for (int i = 0; i < count; ++i)
        pairs.append({QStringLiteral("pair-%1").arg(i), QByteArray(32, char('a' + i)),
                      i == 0 ? QStringLiteral("iPhone ของนก") : QStringLiteral("iPad %1").arg(i)});
    m_state->setPairs(pairs);
}

void ViewDriver::setBusy(const QVariant &text)
{
    // An invalid or null variant, as QML sends for null or undefined, clears the field; any other
    // value is kept as text.
    m_state->setBusy(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

// Converts QML maps to rows, with a missing name falling back to the id and a missing line to the
// name; {id: "p1"} gives name and line "p1".
void ViewDriver::setProjects(const QVariantList &rows)
{
    QList<ProjectRow> out;
    for (const QVariant &item : rows) {
        const QVariantMap map = item.toMap();
        ProjectRow row;
        row.id = map.value(QStringLiteral("id")).toString();
        row.name = map.value(QStringLiteral("name"), row.id).toString();
        row.line = map.value(QStringLiteral("line"), row.name).toString();
        row.open = map.value(QStringLiteral("open")).toBool();
        row.length = map.value(QStringLiteral("length")).toString();
        row.detail = map.value(QStringLiteral("detail")).toString();
        out.append(row);
    }
    m_state->setProjects(out);
}

void ViewDriver::setWork(const QVariant &text)
{
    m_state->setWork(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

void ViewDriver::setUpdate(const QString &version, const QString &notes)
{
    // Only the version and notes come from the test; the number and the download link are fixed.
    m_state->setUpdate(LinkRelease{version, 99, QUrl(QStringLiteral("https://link.quillora.app/download")), notes});
}

void ViewDriver::setBoxNote(const QVariant &text, bool ok)
{
    m_state->setBoxNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
    m_state->setBoxOK(ok);
}

void ViewDriver::setThoughtBy(const QVariant &text)
{
    m_state->setThoughtBy(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

void ViewDriver::setStartNote(const QVariant &text, bool ok)
{
    m_state->setStartNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
    m_state->setStartOK(ok);
}

// Always lists both programs, and count only marks how many are installed; count 1 marks Claude
// Desktop installed and Codex not.
void ViewDriver::setInstalledPrograms(int count)
{
    QList<AIProgram> programs;
    for (int i = 0; i < 2; ++i) {
        AIProgram p;
        p.kind = i == 0 ? AIProgram::Kind::claudeDesktop : AIProgram::Kind::codex;
        p.name = i == 0 ? QStringLiteral("Claude Desktop") : QStringLiteral("Codex");
        p.present = true;
        p.installed = i < count;
        programs.append(p);
    }
    m_state->setPrograms(programs);
}

void ViewDriver::setPoster(const QString &id, const QString &color)
{
    // A solid 90 by 160 image of the given color stands for the poster.
    QImage image(90, 160, QImage::Format_RGB32);
    image.fill(QColor(color));
    // The stamp first, as the model records it before it tells of a picture.
    QMap<QString, QString> stamps = m_state->posterStamp();
    stamps.insert(id, color);
    m_state->setPosterStamp(stamps);
    QMap<QString, QImage> posters = m_state->posters();
    posters.insert(id, image);
    m_state->setPosters(posters);
}

void ViewDriver::setCaptionQuestion(const QString &text, const QVariant &accept, const QVariant &reject)
{
    // QJsonDocument::fromVariant needs a list or map at the top, so the value is wrapped in a
    // one-element list and taken back out with [0].
    auto toJson = [](const QVariant &v) -> std::optional<Json> {
        if (!v.isValid() || v.isNull()) return std::nullopt;
        return Json::parse(QJsonDocument::fromVariant(QVariantList{v}).toJson(QJsonDocument::Compact).toStdString())[0];
    };
    // Each question gets a fresh QUuid, so setting the same text twice still makes a different
    // question.
    m_state->setCaptionQuestion(CaptionQuestion{QUuid::createUuid(), text, toJson(accept), toJson(reject)});
}

// Each recorded Json params is dumped and re-read through QJsonDocument so QML receives it as
// plain maps and lists.
QVariantList ViewDriver::calls() const
{
    QVariantList out;
    for (const auto &call : m_state->calls) {
        const QByteArray json = QByteArray::fromStdString(call.params.dump());
        out.append(QVariantMap{{QStringLiteral("method"), call.method},
                               {QStringLiteral("params"), QJsonDocument::fromJson(json).toVariant()}});
    }
    return out;
}

// Templates.

void ViewDriver::resetTemplates()
{
    LinkState &s = *m_state;
    s.setTemplateGroups({});
    s.setTemplateGroup(std::nullopt);
    s.setTemplatePick(std::nullopt);
    s.setTemplateCurrent({});
    s.setMyTemplates({});
    s.setTemplateIdea({});
    s.setTemplateNote(std::nullopt);
    s.setTemplateOK(true);
    m_worker->set(false);
    m_worker->setClaude(std::nullopt);
}

void ViewDriver::setTemplateGroups(const QVariantList &groups)
{
    QList<TemplateGroup> out;
    for (const QVariant &g : groups) {
        const QVariantMap group = g.toMap();
        // Missing keys come through as empty strings, empty lists or false, since QVariant
        // conversions of an absent value give those.
        TemplateGroup read{.name = group.value(QStringLiteral("name")).toString(), .items = {}};
        for (const QVariant &i : group.value(QStringLiteral("items")).toList()) {
            const QVariantMap item = i.toMap();
            read.items.append(TemplateItem{
                .id = item.value(QStringLiteral("id")).toString(),
                .name = item.value(QStringLiteral("name")).toString(),
                .blurb = item.value(QStringLiteral("blurb")).toString(),
                .meta = item.value(QStringLiteral("meta")).toString(),
                .chips = item.value(QStringLiteral("chips")).toStringList(),
                .lite = item.value(QStringLiteral("lite")).toBool(),
                .mine = item.value(QStringLiteral("mine")).toBool(),
            });
        }
        out.append(read);
    }
    m_state->setTemplateGroups(out);
}

void ViewDriver::setMyTemplates(const QVariantList &templates)
{
    QList<MyTemplate> out;
    for (const QVariant &t : templates) {
        const QVariantMap map = t.toMap();
        out.append(MyTemplate{.id = map.value(QStringLiteral("id")).toString(),
                              .name = map.value(QStringLiteral("name")).toString(),
                              .about = map.value(QStringLiteral("about")).toString()});
    }
    m_state->setMyTemplates(out);
}

void ViewDriver::setTemplateNote(const QVariant &text, bool ok)
{
    m_state->setTemplateNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
    m_state->setTemplateOK(ok);
}

void ViewDriver::setClaude(const QVariant &path)
{
    m_worker->setClaude(path.isValid() && !path.isNull() ? std::optional(path.toString()) : std::nullopt);
}

// --- Layout sets -------------------------------------------------------------

void ViewDriver::setLayouts(const QVariantList &sets)
{
    // The QML list goes through compact JSON text to reach Json; LayoutJson::item rejects some
    // elements, and those are skipped without notice.
    const Json list = Json::parse(QJsonDocument::fromVariant(sets).toJson(QJsonDocument::Compact).toStdString());
    QList<LayoutItem> items;
    for (const Json &element : list)
        if (std::optional<LayoutItem> item = LayoutJson::item(element)) items.append(std::move(*item));
    m_state->setLayouts(std::move(items));
}

bool ViewDriver::setLayoutForm(const QString &json, bool saved)
{
    // Returns false if the text is not one JSON object or LayoutJson::form rejects it, and leaves
    // the state unchanged in that case.
    const std::optional<Json> object = JsonText::object(json.toUtf8());
    std::optional<LayoutForm> form = object ? LayoutJson::form(*object, saved) : std::nullopt;
    if (!form) return false;
    // The same form is set as both the current and the saved form, so the two start out equal.
    m_state->setLayoutForm(form);
    m_state->setLayoutFormSaved(std::move(form));
    return true;
}

void ViewDriver::setLayoutNote(const QVariant &text, bool ok)
{
    m_state->setLayoutNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
    m_state->setLayoutOK(ok);
}

QString ViewDriver::picture(int width, int height, const QStringList &colors)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (qsizetype i = 0; i < colors.size(); ++i) {
        // The colors are vertical strips of equal share; width 90 with three colors gives 0 to 30,
        // 30 to 60 and 60 to 90, and the last right edge is always width.
        const int left = int(width * i / colors.size());
        const int right = int(width * (i + 1) / colors.size());
        painter.fillRect(left, 0, right - left, height, QColor(colors.at(i)));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The PNG bytes are returned as base64 text so QML can use them as plain data.
    return QString::fromLatin1(bytes.toBase64());
}

// --- The phone, computer, programs and update cards ---

QCoro::Task<QList<Endpoint>> NamedDiscovery::browse(double)
{
    // Counts browses so a test can see how often discovery ran; the timeout is ignored and one
    // endpoint comes back for each set name.
    ++browses;
    QList<Endpoint> found;
    for (const QString &name : names) found.append(Endpoint{name});
    co_return found;
}

QCoro::Task<QList<ResolvedAddress>> NamedDiscovery::resolve(Endpoint, const async::CancelToken *)
{
    // The co_return below makes this a coroutine, so the exception is stored in the task and
    // reaches whoever awaits it rather than leaving the call.
    throw LinkError(QStringLiteral("ต่อไม่ได้: ไม่มีเครือข่ายในการทดสอบ"));
    co_return {};
}

// Clears the fake discovery, the stored pairs, connection notes, the worker's log, the program
// folders and the bridge file, and forgets the opened links.
void ViewDriver::resetConnect()
{
    LinkState &s = *m_state;
    m_discovery.names.clear();
    m_discovery.browses = 0;
    Store::removeAll();
    s.setDevices({});
    s.setCode({});
    s.setPairNote(std::nullopt);
    s.setTestNote(std::nullopt);
    s.setTestOK(std::nullopt);
    s.setProgramNote(std::nullopt);
    s.setUpdateNote(std::nullopt);
    setClaudeFound(false);
    m_worker->clearLog();
    // The program folders live under the temporary home, so these deletions stay inside it.
    for (const QString &folder : {McpEntry::claudeFolder(), McpEntry::codexFolder()}) QDir(folder).removeRecursively();
    QFile::remove(LinkState::bridge());
    m_opened.clear();
}

// The pairs are stored through Store and read back, so the state holds what Store returns rather
// than what was built.
void ViewDriver::storePairs(int count)
{
    setPairs(count);
    Store::save(m_state->pairs());
    m_state->setPairs(Store::read());
}

void ViewDriver::setPairNote(const QVariant &text)
{
    m_state->setPairNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

void ViewDriver::setTestNote(const QVariant &text, const QVariant &ok)
{
    m_state->setTestNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
    m_state->setTestOK(ok.isValid() && !ok.isNull() ? std::optional(ok.toBool()) : std::nullopt);
}

void ViewDriver::setUpdateNote(const QVariant &text)
{
    m_state->setUpdateNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

void ViewDriver::setProgramNote(const QVariant &text)
{
    m_state->setProgramNote(text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt);
}

void ViewDriver::setClaudeFound(bool found)
{
    // The Claude path points into the temporary home, so it does not depend on the machine's own
    // install.
    m_worker->set(false);
    // Never run: the worker starts Claude Code only for a job.
    m_worker->setClaude(found ? std::optional(m_home.path() + QStringLiteral("/claude")) : std::nullopt);
}

void ViewDriver::setProgramFolders(bool claude, bool codex)
{
    // For each program, true creates its folder and false deletes it, so a test can set both in
    // one call.
    const struct {
        QString folder;
        bool wanted;
    } folders[] = {{McpEntry::claudeFolder(), claude}, {McpEntry::codexFolder(), codex}};
    for (const auto &f : folders) {
        if (f.wanted)
            QDir().mkpath(f.folder);
        else
            QDir(f.folder).removeRecursively();
    }
    // The window app installs the tool it carries; these tests carry none.
    QDir().mkpath(QFileInfo(LinkState::bridge()).absolutePath());
    QFile tool(LinkState::bridge());
    // Writes a one-line shell script and gives it read, write and execute for its owner only, so
    // it exists as an executable bridge.
    if (tool.open(QIODevice::WriteOnly | QIODevice::Truncate)) tool.write("#!/bin/sh\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Scans again so the state reflects the folders and the bridge as they now are.
    m_state->findPrograms();
}

QString ViewDriver::fileText(const QUrl &file) const
{
    QFile f(file.toLocalFile());
    // An unreadable or missing file gives an empty string, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
