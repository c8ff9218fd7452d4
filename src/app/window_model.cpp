/*
 * Exposes LinkState and Worker to the window as computed properties and actions. The constructor
 * relays each state and worker signal to the change signals of the values that read it, and those
 * values are computed again on every read. Actions forward to the state, switching the worker on
 * first where the phone should think on this computer. The chosen page is kept in settings.
 * begin() starts StartTask::run as a detached coroutine and end() only cancels it, so a pass under
 * way still runs to its end.
 */
#include "window_model.h"

#include "app/release.h"
#include "app/start_task.h"
#include "link/buildstamp.h"
#include "worker/worker.h"

#include <QDesktopServices>
#include <QPointer>

#include <algorithm>

namespace {

const QString defaultPage = QStringLiteral("projects");
const QString pageKey = QStringLiteral("page");

// Gives the listed project whose id equals the pick, or null when nothing is picked or the pick is
// not in the project list.
const ProjectRow *pickedRow(const LinkState &s)
{
    if (!s.picked()) return nullptr;
    for (const ProjectRow &row : s.projects())
        if (row.id == *s.picked()) return &row;
    return nullptr;
}

} // namespace

const QStringList &LinkWindowModel::pages()
{
    // These are the pages the window knows. page() falls back to projects for any stored value not
    // in this list.
    static const QStringList all{
        QStringLiteral("projects"), QStringLiteral("edit"),     QStringLiteral("templates"),
        QStringLiteral("layouts"),  QStringLiteral("phone"),    QStringLiteral("computer"),
        QStringLiteral("programs"), QStringLiteral("update"),
    };
    return all;
}

// An empty settingsFile uses the default QSettings store. Any other path is read and written as an
// INI file.
LinkWindowModel::LinkWindowModel(LinkState &state, Worker &worker, const QString &settingsFile, QObject *parent)
    : QObject(parent),
      m_state(state),
      m_worker(worker),
      m_rows(std::make_unique<LinkRows>(&state)),
      m_settings(settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                        : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)),
      m_every(StartTask::pause)
{
    // The stored value is kept raw, even when it is unknown; page() checks it on each read.
    m_pageRaw = m_settings->value(pageKey, defaultPage).toString();

    // Each computed value tells its readers when a property it reads changes.
    auto tell = [this](auto signal, std::initializer_list<void (LinkWindowModel::*)()> what) {
        // Each entry connects one state signal to every listed change signal of this model. A
        // state signal may appear in several entries, as busyChanged and pairsChanged do.
        for (auto changed : what) connect(&m_state, signal, this, changed);
    };
    using M = LinkWindowModel;
    tell(&LinkState::updateChanged, {&M::bannerChanged});
    tell(&LinkState::updateSetAsideChanged, {&M::bannerChanged});
    tell(&LinkState::pairsChanged, {&M::linkedChanged, &M::enablingChanged});
    tell(&LinkState::reachableChanged, {&M::linkedChanged});
    tell(&LinkState::projectsChanged, {&M::pickedChanged});
    tell(&LinkState::pickedChanged, {&M::pickedChanged, &M::enablingChanged});
    tell(&LinkState::useComputerChanged, {&M::aiChanged});
    tell(&LinkState::startModeChanged, {&M::startChanged});
    tell(&LinkState::startCountChanged, {&M::startChanged});
    tell(&LinkState::busyChanged, {&M::enablingChanged});
    tell(&LinkState::commandChanged, {&M::enablingChanged});
    tell(&LinkState::programsChanged, {&M::programsChanged});
    tell(&LinkState::templateIdeaChanged, {&M::enablingChanged});
    tell(&LinkState::templateGroupsChanged, {&M::pickedTemplateChanged});
    tell(&LinkState::templatePickChanged, {&M::pickedTemplateChanged});
    tell(&LinkState::myTemplatesChanged, {&M::pickedTemplateChanged});
    tell(&LinkState::layoutFormChanged, {&M::layoutEditChanged});
    tell(&LinkState::layoutFormSavedChanged, {&M::layoutEditChanged});
    tell(&LinkState::busyChanged, {&M::layoutEditChanged});
    tell(&LinkState::pairsChanged, {&M::layoutEditChanged});
    connect(&m_worker, &Worker::claudeChanged, this, &M::aiChanged);
    connect(&m_worker, &Worker::claudeChanged, this, &M::enablingChanged);
    connect(&m_worker, &Worker::isOnChanged, this, &M::computerChanged);
    connect(&m_worker, &Worker::statusChanged, this, &M::computerChanged);
    // The banner is hidden on the update page, so a page change can show or hide it.
    connect(this, &M::pageRawChanged, this, &M::bannerChanged);
}

LinkWindowModel::~LinkWindowModel()
{
    // This only cancels the run. The shared Run lives on with its coroutine until the coroutine
    // ends.
    end();
}

void LinkWindowModel::setPageRaw(const QString &value)
{
    // An equal value does nothing: the setting is not rewritten and no signal fires.
    if (value == m_pageRaw) return;
    m_pageRaw = value;
    m_settings->setValue(pageKey, value);
    emit pageRawChanged();
}

QString LinkWindowModel::page() const
{
    return pages().contains(m_pageRaw) ? m_pageRaw : defaultPage;
}

QString LinkWindowModel::bannerText() const
{
    const auto &release = m_state.update();
    // There is no banner without a release, after the user set it aside, or while the update page
    // already shows it.
    if (!release || m_state.updateSetAside() || page() == QLatin1String("update")) return {};
    QString text = QStringLiteral("มี Quillora Link รุ่นใหม่ ") + release->version;
    if (!release->notes.isEmpty()) text += QStringLiteral(" · ") + release->notes;
    return text;
}

bool LinkWindowModel::linked() const
{
    return !m_state.pairs().isEmpty() && m_state.reachable();
}

QString LinkWindowModel::statusText() const
{
    if (m_state.pairs().isEmpty()) return QStringLiteral("ยังไม่ได้จับคู่");
    if (!m_state.reachable()) return QStringLiteral("ต่อกับแอปไม่ได้ · เปิดแอปบนมือถือค้างไว้");
    // Only the first saved pair's device is named, even when several are saved.
    return QStringLiteral("เชื่อมกับ ") + m_state.pairs().first().device;
}

QString LinkWindowModel::pickedText() const
{
    const ProjectRow *row = pickedRow(m_state);
    return row ? QStringLiteral("โปรเจกต์ที่เลือก: ") + row->name : QStringLiteral("ยังไม่ได้เลือกโปรเจกต์");
}

QString LinkWindowModel::pickedName() const
{
    const ProjectRow *row = pickedRow(m_state);
    return row ? row->name : QString();
}

bool LinkWindowModel::pickedListed() const
{
    return pickedRow(m_state) != nullptr;
}

QString LinkWindowModel::aiLine() const
{
    if (!m_state.useComputer())
        return QStringLiteral("ใช้คีย์ API ที่ใส่ไว้ในแอปบนมือถือ · คิดเงินตามการใช้จากเครดิตของคีย์นั้น");
    if (m_worker.claude().isEmpty())
        return QStringLiteral("ไม่พบ Claude Code ในคอมเครื่องนี้ · ติดตั้งและล็อกอินก่อน หรือเลือก คีย์ API ในมือถือ");
    return QStringLiteral("ใช้ Claude Code บนคอมเครื่องนี้ ด้วยแผนรายเดือนที่ล็อกอินไว้ · ไม่ใช้คีย์ API ไม่มีค่าใช้จ่ายต่อครั้ง");
}

bool LinkWindowModel::aiWarn() const
{
    return m_state.useComputer() && m_worker.claude().isEmpty();
}

QString LinkWindowModel::modeLine() const
{
    const QString &mode = m_state.startMode();
    if (mode == QLatin1String("one"))
        return QStringLiteral("ขั้นตอนต่อจากนี้ทำบนมือถือ: ถอดเสียง ตรวจตั้งค่าการตัด แล้วตัด · เปิดแอปค้างหน้าจอไว้");
    if (mode == QLatin1String("many"))
        return QStringLiteral("ได้เป็นโปรเจกต์ใหม่ในแอป โปรเจกต์ที่เลือกไม่ถูกแก้ · ต้องมี AI (แผนบนคอม หรือคีย์ในมือถือ)");
    // Any mode other than one or many, manual included, gets the no-AI line; startLabel falls back
    // the same way.
    return QStringLiteral("ไม่เรียก AI · การตัดเดิมของโปรเจกต์ถูกล้าง (กดย้อนกลับในแอปได้)");
}

QString LinkWindowModel::startLabel() const
{
    const QString &mode = m_state.startMode();
    if (mode == QLatin1String("one")) return QStringLiteral("เริ่ม AI ตัดให้");
    if (mode == QLatin1String("many"))
        return QStringLiteral("เริ่มแตกเป็น ") + QString::number(m_state.startCount()) + QStringLiteral(" คลิป");
    return QStringLiteral("เปิดให้ตัดเอง");
}

bool LinkWindowModel::canStart() const
{
    // Only that something is picked: a pick no longer listed still starts,
    // and the phone answers for it.
    return !m_state.busy() && !m_state.pairs().isEmpty() && m_state.picked() && !m_state.picked()->isEmpty();
}

bool LinkWindowModel::canSend() const
{
    return !m_state.busy() && !m_state.command().trimmed().isEmpty() && !m_state.pairs().isEmpty();
}

bool LinkWindowModel::canReload() const
{
    return !m_state.busy() && !m_state.pairs().isEmpty();
}

bool LinkWindowModel::canApplyTemplate() const
{
    return !m_state.busy() && !m_state.pairs().isEmpty();
}

bool LinkWindowModel::canMakeTemplate() const
{
    // Making a template needs Claude Code on this computer whatever useComputer says, and an idea
    // that is not blank.
    return !m_state.busy() && !m_state.pairs().isEmpty() && !m_worker.claude().isEmpty() &&
           !m_state.templateIdea().trimmed().isEmpty();
}

QVariant LinkWindowModel::pickedTemplateView() const
{
    return RecordView::optional(m_state.pickedTemplate());
}

bool LinkWindowModel::pickedDeletable() const
{
    const std::optional<TemplateItem> item = m_state.pickedTemplate();
    // A pick marked mine can be deleted only while a template with its id is among the user's own,
    // where deleteTemplate looks it up.
    if (!item || !item->mine) return false;
    return std::any_of(m_state.myTemplates().cbegin(), m_state.myTemplates().cend(),
                       [&](const MyTemplate &own) { return own.id == item->id; });
}

bool LinkWindowModel::computerReady() const
{
    // Ready needs both the worker switched on and a status starting with that prefix; any other
    // status counts as not ready.
    return m_worker.isOn() && m_worker.status().startsWith(QStringLiteral("พร้อม"));
}

bool LinkWindowModel::programsInstalled() const
{
    for (const AIProgram &program : m_state.programs())
        if (program.installed) return true;
    return false;
}

bool LinkWindowModel::layoutUnsaved() const
{
    const std::optional<LayoutForm> &form = m_state.layoutForm();
    // Only a form whose saved flag is set can count as unsaved, and only when it differs from the
    // saved copy.
    return form && form->saved && form != m_state.layoutFormSaved();
}

bool LinkWindowModel::canSaveLayout() const
{
    const std::optional<LayoutForm> &form = m_state.layoutForm();
    if (!form || m_state.busy() || m_state.pairs().isEmpty()) return false;
    // A saved form that is unchanged has nothing to save. A form without the saved flag can be
    // saved once its name is not blank.
    if (form->saved && form == m_state.layoutFormSaved()) return false;
    return !form->name.trimmed().isEmpty();
}

QString LinkWindowModel::buildLine()
{
    return QStringLiteral("Quillora Link Beta ") + BuildStamp::line();
}

QString LinkWindowModel::versionLine()
{
    return QStringLiteral("รุ่นที่ใช้อยู่: Beta ") + BuildStamp::line();
}

QString LinkWindowModel::siteHost()
{
    return ReleaseSite::host();
}

void LinkWindowModel::tapStartCard(const QString &mode)
{
    m_state.setStartMode(mode);
    // The "ai" length exists only when cutting into many clips.
    if (mode != QLatin1String("many") && m_state.startLength() == QLatin1String("ai"))
        m_state.setStartLength(QStringLiteral("60 วิ"));
}

void LinkWindowModel::pick(const QString &id)
{
    m_state.setPicked(id);
}

void LinkWindowModel::pickEntry(const QVariant &tag)
{
    m_state.setPickedView(tag);
}

void LinkWindowModel::reload()
{
    m_state.loadProjects();
}

void LinkWindowModel::startJob()
{
    // Every mode but manual calls AI. Only when it thinks on this computer does it need the
    // worker, which is switched on here when Claude Code is found.
    const bool thinks = m_state.startMode() != QLatin1String("manual");
    if (thinks && m_state.useComputer()) {
        if (!m_worker.claude().isEmpty() && !m_worker.isOn()) m_worker.set(true);
        if (!m_worker.isOn()) {
            // Nothing is started: the note quotes the worker's status and points to the phone's
            // key instead.
            m_state.setStartOK(false);
            m_state.setStartNote(QStringLiteral("คอมเครื่องนี้ยังคิดงานไม่ได้ (") + m_worker.status() +
                                 QStringLiteral(") จึงยังไม่ได้เริ่ม · ถ้าจะใช้คีย์ API ในมือถือ เลือก คีย์ API ในมือถือ ที่ AI ที่คิด"));
            return;
        }
    }
    // Read again when the task runs: the options may have changed meanwhile.
    [](LinkState &s) -> QCoro::Task<> {
        // The task is started and not awaited. The flag passed to start comes from the options as
        // they stand when the coroutine runs this line.
        co_await s.start(s.startMode() != QLatin1String("manual") && s.useComputer());
    }(m_state);
}

void LinkWindowModel::withWorkerFirst(QCoro::Task<> (LinkState::*action)(bool))
{
    // The phone is told to think on this computer only when the worker is
    // really on; a missing Claude Code leaves it off.
    if (m_state.useComputer() && !m_worker.isOn()) m_worker.set(true);
    // State, worker and action come in as parameters, not captures. Parameters are kept in the
    // coroutine frame, while captures would go with the temporary lambda before the task ends.
    [](LinkState &s, Worker &w, QCoro::Task<> (LinkState::*act)(bool)) -> QCoro::Task<> {
        // The flag is read after the switch: if the worker did not come on, for example without
        // Claude Code, the action gets false.
        co_await (s.*act)(s.useComputer() && w.isOn());
    }(m_state, m_worker, action);
}

void LinkWindowModel::send()
{
    withWorkerFirst(&LinkState::send);
}

void LinkWindowModel::applyTemplate()
{
    withWorkerFirst(&LinkState::applyTemplate);
}

void LinkWindowModel::deleteTemplate(const QString &id)
{
    // The pick is cleared first, even when id matches none of the user's templates.
    m_state.setTemplatePick(std::nullopt);
    for (const MyTemplate &item : m_state.myTemplates())
        if (item.id == id) {
            m_state.deleteTemplate(item);
            return;
        }
}

void LinkWindowModel::makeTemplate()
{
    m_state.makeTemplate(m_worker);
}

void LinkWindowModel::baseTemplate()
{
    const std::optional<TemplateItem> item = m_state.pickedTemplate();
    if (!item) return;
    m_state.setTemplateIdea(QStringLiteral("ทำแบบ \"") + item->name + QStringLiteral("\" (") + item->blurb +
                            QStringLiteral(") แต่ปรับเป็น: "));
}

void LinkWindowModel::applyLayout(const QString &id)
{
    for (const LayoutItem &item : m_state.layouts())
        if (item.id == id) {
            m_state.applyLayout(item);
            return;
        }
}

void LinkWindowModel::editLayout(const QVariant &id)
{
    // A null or invalid id passes nullopt; any other value passes its string form.
    m_state.editLayout(id.isValid() && !id.isNull() ? std::optional(id.toString()) : std::nullopt);
}

void LinkWindowModel::saveLayout()
{
    m_state.saveLayout();
}

void LinkWindowModel::look()
{
    m_state.look();
}

void LinkWindowModel::pair()
{
    m_state.pair();
}

void LinkWindowModel::forget(const QString &pairId)
{
    // A copy: forgetting rewrites the list it came from.
    for (const SavedPair &saved : m_state.pairs())
        if (saved.id == pairId) {
            const SavedPair gone = saved;
            m_state.forget(gone);
            return;
        }
}

void LinkWindowModel::test(bool sendProposal)
{
    m_state.test(sendProposal);
}

void LinkWindowModel::setWorkerOn(bool on)
{
    m_worker.set(on);
}

void LinkWindowModel::install(int index)
{
    // Copies: both rewrite the list they came from.
    if (index >= 0 && index < m_state.programs().size()) {
        const AIProgram program = m_state.programs().at(index);
        m_state.install(program);
    }
}

void LinkWindowModel::remove(int index)
{
    if (index >= 0 && index < m_state.programs().size()) {
        const AIProgram program = m_state.programs().at(index);
        m_state.remove(program);
    }
}

void LinkWindowModel::checkUpdate()
{
    m_state.checkUpdate(true);
}

void LinkWindowModel::resolveOne(int position, bool accept)
{
    // Positions are 0-based here and 1-based in the request: position 0 sends [1].
    Json which = Json::array({position + 1});
    if (accept)
        m_state.resolve(std::move(which), std::nullopt, std::nullopt);
    else
        m_state.resolve(std::nullopt, std::move(which), std::nullopt);
}

void LinkWindowModel::resolveAll(bool accept)
{
    // The string "all" goes where a position list would, in the accept or the reject slot.
    const Json all = "all";
    if (accept)
        m_state.resolve(all, std::nullopt, std::nullopt);
    else
        m_state.resolve(std::nullopt, all, std::nullopt);
}

void LinkWindowModel::answerCaption(const QString &captions)
{
    // The values of the question on screen, taken before it is cleared.
    const std::optional<CaptionQuestion> question = m_state.captionQuestion();
    // The question is cleared first, so it leaves the screen even when captions is neither follow
    // nor stay and nothing is resolved.
    m_state.setCaptionQuestion(std::nullopt);
    if (!question) return;
    if (captions != QLatin1String("follow") && captions != QLatin1String("stay")) return;
    m_state.resolve(question->accept, question->reject, captions);
}

void LinkWindowModel::setUpdateAside()
{
    m_state.setUpdateSetAside(true);
}

void LinkWindowModel::download()
{
    // Nothing opens while no release is known.
    if (const auto &release = m_state.update()) QDesktopServices::openUrl(release->url);
}

void LinkWindowModel::begin(const QStringList &arguments)
{
    // Any earlier run is cancelled first. Its task ends on its own, with its own Run, which is not
    // reused.
    end();
    // A preview page is stored like a chosen page, unchecked; page() still falls back to projects
    // when it is unknown.
    if (const auto preview = StartTask::preview(arguments); preview && preview->page) setPageRaw(*preview->page);
    m_run = std::make_shared<Run>();
    // Everything comes in as parameters so the coroutine frame keeps it. The QPointer lets the
    // task tell whether the model is gone.
    [](LinkState &s, Worker &w, QStringList arguments, std::shared_ptr<Run> run, std::chrono::milliseconds every,
       QPointer<LinkWindowModel> model) -> QCoro::Task<> {
        co_await StartTask::run(s, w, std::move(arguments), run->cancel, every);
        // over is set on the shared Run, which may outlive the model. runningChanged is emitted
        // only while the model still exists.
        run->over = true;
        if (model) emit model->runningChanged();
    }(m_state, m_worker, arguments, m_run, m_every, this);
}

void LinkWindowModel::end()
{
    // The task stays known until it is over: a pass under way finishes.
    if (m_run) m_run->cancel.cancel();
}
