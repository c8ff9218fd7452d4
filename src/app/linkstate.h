#pragma once

#include "app/records.h"
#include "link/applink.h"
#include "link/store.h"
#include "link/json_text.h"

#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <optional>

class Worker;

Q_DECLARE_OPAQUE_POINTER(AppLink *)

// The window's one model: every stored property the views read, each telling
// its observers when a write changes it (pairs, programs and captionQuestion
// have no equality and tell on every write), and the shared call path by
// which user actions reach the phone app. Lives on the main thread; its
// actions never throw: each ends in a note text and an OK flag.
//
// Towards QML an optional value is undefined when absent, and records are
// maps of their fields by name.
class LinkState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList pairs READ pairsView NOTIFY pairsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QVariant busy READ busyView NOTIFY busyChanged)
    Q_PROPERTY(QVariant pairNote READ pairNoteView NOTIFY pairNoteChanged)
    Q_PROPERTY(QVariant testNote READ testNoteView NOTIFY testNoteChanged)
    Q_PROPERTY(QVariant testOK READ testOKView NOTIFY testOKChanged)
    Q_PROPERTY(QVariantList programs READ programsView NOTIFY programsChanged)
    Q_PROPERTY(QVariant programNote READ programNoteView NOTIFY programNoteChanged)
    Q_PROPERTY(QVariantMap posters READ postersView NOTIFY postersChanged)
    Q_PROPERTY(QVariantMap posterStamp READ posterStampView)
    Q_PROPERTY(QVariant work READ workView NOTIFY workChanged)
    Q_PROPERTY(QVariant update READ updateView NOTIFY updateChanged)
    Q_PROPERTY(QVariant updateNote READ updateNoteView NOTIFY updateNoteChanged)
    Q_PROPERTY(bool updateSetAside READ updateSetAside WRITE setUpdateSetAside NOTIFY updateSetAsideChanged)
    Q_PROPERTY(QString startMode READ startMode WRITE setStartMode NOTIFY startModeChanged)
    Q_PROPERTY(QString startLength READ startLength WRITE setStartLength NOTIFY startLengthChanged)
    Q_PROPERTY(qint64 startCount READ startCount WRITE setStartCount NOTIFY startCountChanged)
    Q_PROPERTY(QString startSplit READ startSplit WRITE setStartSplit NOTIFY startSplitChanged)
    Q_PROPERTY(bool startCaptions READ startCaptions WRITE setStartCaptions NOTIFY startCaptionsChanged)
    Q_PROPERTY(bool startKeep READ startKeep WRITE setStartKeep NOTIFY startKeepChanged)
    Q_PROPERTY(QVariant startNote READ startNoteView NOTIFY startNoteChanged)
    Q_PROPERTY(bool startOK READ startOK NOTIFY startOKChanged)
    Q_PROPERTY(QVariantList projects READ projectsView NOTIFY projectsChanged)
    Q_PROPERTY(QVariant picked READ pickedView WRITE setPickedView NOTIFY pickedChanged)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(QVariant boxNote READ boxNoteView NOTIFY boxNoteChanged)
    Q_PROPERTY(bool boxOK READ boxOK NOTIFY boxOKChanged)
    Q_PROPERTY(QStringList waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(bool reachable READ reachable NOTIFY reachableChanged)
    Q_PROPERTY(bool trusted READ trusted NOTIFY trustedChanged)
    Q_PROPERTY(bool copyFirst READ copyFirst WRITE setCopyFirst NOTIFY copyFirstChanged)
    Q_PROPERTY(QVariant captionQuestion READ captionQuestionView NOTIFY captionQuestionChanged)
    Q_PROPERTY(AppLink *box READ boxLink CONSTANT)
    Q_PROPERTY(bool useComputer READ useComputer WRITE setUseComputer NOTIFY useComputerChanged)
    Q_PROPERTY(QVariant thoughtBy READ thoughtByView NOTIFY thoughtByChanged)
    Q_PROPERTY(bool mayCut READ mayCut WRITE setMayCut NOTIFY mayCutChanged)
    Q_PROPERTY(QVariantList templateGroups READ templateGroupsView NOTIFY templateGroupsChanged)
    Q_PROPERTY(QVariant templateGroup READ templateGroupView WRITE setTemplateGroupView NOTIFY templateGroupChanged)
    Q_PROPERTY(QVariant templatePick READ templatePickView WRITE setTemplatePickView NOTIFY templatePickChanged)
    Q_PROPERTY(QString templateCurrent READ templateCurrent NOTIFY templateCurrentChanged)
    Q_PROPERTY(QVariantList layouts READ layoutsView NOTIFY layoutsChanged)
    Q_PROPERTY(QVariant layoutNote READ layoutNoteView NOTIFY layoutNoteChanged)
    Q_PROPERTY(bool layoutOK READ layoutOK NOTIFY layoutOKChanged)
    Q_PROPERTY(QVariant layoutForm READ layoutFormView NOTIFY layoutFormChanged)
    Q_PROPERTY(QVariant layoutFormSaved READ layoutFormSavedView NOTIFY layoutFormSavedChanged)
    Q_PROPERTY(QVariantList myTemplates READ myTemplatesView NOTIFY myTemplatesChanged)
    Q_PROPERTY(QString templateIdea READ templateIdea WRITE setTemplateIdea NOTIFY templateIdeaChanged)
    Q_PROPERTY(QVariant templateNote READ templateNoteView NOTIFY templateNoteChanged)
    Q_PROPERTY(bool templateOK READ templateOK NOTIFY templateOKChanged)

public:
    using ProjectRow = ::ProjectRow;
    using CaptionQuestion = ::CaptionQuestion;
    using TemplateGroup = ::TemplateGroup;
    using TemplateItem = ::TemplateItem;
    using MyTemplate = ::MyTemplate;
    using LayoutItem = ::LayoutItem;
    using LayoutPart = ::LayoutPart;
    using LayoutOption = ::LayoutOption;
    using LayoutForm = ::LayoutForm;

    // Reads the pairing file; a missing or damaged one gives no pairs.
    explicit LinkState(QObject *parent = nullptr);
    ~LinkState() override;

    // The fixed hint in place of any text that names a connection failure;
    // any other text unchanged.
    static QString plain(const QString &text);
    static const QString &connectionHint();

    // Each stored property in table order: its value, its setter (telling
    // observers as said above) and, where QML needs another type, its view.
    const QStringList &devices() const { return m_devices; }
    void setDevices(QStringList value);
    const QList<SavedPair> &pairs() const { return m_pairs; }
    void setPairs(QList<SavedPair> value);
    QVariantList pairsView() const;
    const QString &code() const { return m_code; }
    void setCode(QString value);
    const std::optional<QString> &busy() const { return m_busy; }
    void setBusy(std::optional<QString> value);
    QVariant busyView() const;
    const std::optional<QString> &pairNote() const { return m_pairNote; }
    void setPairNote(std::optional<QString> value);
    QVariant pairNoteView() const;
    const std::optional<QString> &testNote() const { return m_testNote; }
    void setTestNote(std::optional<QString> value);
    QVariant testNoteView() const;
    const std::optional<bool> &testOK() const { return m_testOK; }
    void setTestOK(std::optional<bool> value);
    QVariant testOKView() const;
    const QList<AIProgram> &programs() const { return m_programs; }
    void setPrograms(QList<AIProgram> value);
    QVariantList programsView() const;
    const std::optional<QString> &programNote() const { return m_programNote; }
    void setProgramNote(std::optional<QString> value);
    QVariant programNoteView() const;
    const QMap<QString, QImage> &posters() const { return m_posters; }
    void setPosters(QMap<QString, QImage> value);
    QVariantMap postersView() const;
    const QMap<QString, QString> &posterStamp() const { return m_posterStamp; }
    void setPosterStamp(QMap<QString, QString> value);
    QVariantMap posterStampView() const;
    const std::optional<QString> &work() const { return m_work; }
    void setWork(std::optional<QString> value);
    QVariant workView() const;
    const std::optional<LinkRelease> &update() const { return m_update; }
    void setUpdate(std::optional<LinkRelease> value);
    QVariant updateView() const;
    const std::optional<QString> &updateNote() const { return m_updateNote; }
    void setUpdateNote(std::optional<QString> value);
    QVariant updateNoteView() const;
    bool updateSetAside() const { return m_updateSetAside; }
    void setUpdateSetAside(bool value);
    const QString &startMode() const { return m_startMode; }
    void setStartMode(QString value);
    const QString &startLength() const { return m_startLength; }
    void setStartLength(QString value);
    qint64 startCount() const { return m_startCount; }
    void setStartCount(qint64 value);
    const QString &startSplit() const { return m_startSplit; }
    void setStartSplit(QString value);
    bool startCaptions() const { return m_startCaptions; }
    void setStartCaptions(bool value);
    bool startKeep() const { return m_startKeep; }
    void setStartKeep(bool value);
    const std::optional<QString> &startNote() const { return m_startNote; }
    void setStartNote(std::optional<QString> value);
    QVariant startNoteView() const;
    bool startOK() const { return m_startOK; }
    void setStartOK(bool value);
    const QList<ProjectRow> &projects() const { return m_projects; }
    void setProjects(QList<ProjectRow> value);
    QVariantList projectsView() const;
    const std::optional<QString> &picked() const { return m_picked; }
    void setPicked(std::optional<QString> value);
    QVariant pickedView() const;
    void setPickedView(const QVariant &value);
    const QString &command() const { return m_command; }
    void setCommand(QString value);
    const std::optional<QString> &boxNote() const { return m_boxNote; }
    void setBoxNote(std::optional<QString> value);
    QVariant boxNoteView() const;
    bool boxOK() const { return m_boxOK; }
    void setBoxOK(bool value);
    const QStringList &waiting() const { return m_waiting; }
    void setWaiting(QStringList value);
    bool reachable() const { return m_reachable; }
    void setReachable(bool value);
    bool trusted() const { return m_trusted; }
    void setTrusted(bool value);
    bool copyFirst() const { return m_copyFirst; }
    void setCopyFirst(bool value);
    const std::optional<CaptionQuestion> &captionQuestion() const { return m_captionQuestion; }
    void setCaptionQuestion(std::optional<CaptionQuestion> value);
    QVariant captionQuestionView() const;
    bool useComputer() const { return m_useComputer; }
    void setUseComputer(bool value);
    const std::optional<QString> &thoughtBy() const { return m_thoughtBy; }
    void setThoughtBy(std::optional<QString> value);
    QVariant thoughtByView() const;
    bool mayCut() const { return m_mayCut; }
    void setMayCut(bool value);
    const QList<TemplateGroup> &templateGroups() const { return m_templateGroups; }
    void setTemplateGroups(QList<TemplateGroup> value);
    QVariantList templateGroupsView() const;
    const std::optional<QString> &templateGroup() const { return m_templateGroup; }
    void setTemplateGroup(std::optional<QString> value);
    QVariant templateGroupView() const;
    void setTemplateGroupView(const QVariant &value);
    const std::optional<QString> &templatePick() const { return m_templatePick; }
    void setTemplatePick(std::optional<QString> value);
    QVariant templatePickView() const;
    void setTemplatePickView(const QVariant &value);
    const QString &templateCurrent() const { return m_templateCurrent; }
    void setTemplateCurrent(QString value);
    const QList<LayoutItem> &layouts() const { return m_layouts; }
    void setLayouts(QList<LayoutItem> value);
    QVariantList layoutsView() const;
    const std::optional<QString> &layoutNote() const { return m_layoutNote; }
    void setLayoutNote(std::optional<QString> value);
    QVariant layoutNoteView() const;
    bool layoutOK() const { return m_layoutOK; }
    void setLayoutOK(bool value);
    const std::optional<LayoutForm> &layoutForm() const { return m_layoutForm; }
    void setLayoutForm(std::optional<LayoutForm> value);
    QVariant layoutFormView() const;
    const std::optional<LayoutForm> &layoutFormSaved() const { return m_layoutFormSaved; }
    void setLayoutFormSaved(std::optional<LayoutForm> value);
    QVariant layoutFormSavedView() const;
    const QList<MyTemplate> &myTemplates() const { return m_myTemplates; }
    void setMyTemplates(QList<MyTemplate> value);
    QVariantList myTemplatesView() const;
    const QString &templateIdea() const { return m_templateIdea; }
    void setTemplateIdea(QString value);
    const std::optional<QString> &templateNote() const { return m_templateNote; }
    void setTemplateNote(std::optional<QString> value);
    QVariant templateNoteView() const;
    bool templateOK() const { return m_templateOK; }
    void setTemplateOK(bool value);
    AppLink &box() { return m_box; }
    AppLink *boxLink() { return &m_box; }

    // Projects and posters. Every action runs on the main thread and ends in
    // notes and flags; none throws.
    QCoro::Task<> loadProjects();
    // The background refresh of each polling pass: no busy text, no log line.
    QCoro::Task<> refreshQuietly();
    // Fetches missing or changed posters, a few calls per run.
    QCoro::Task<> loadPosters();
    // Makes the chosen project the one open on the phone; true when it is.
    QCoro::Task<bool> openPicked();
    // The sample data of the preview start; no network.
    void loadSample();
    // Its layout sets, with the first open in the editor.
    void loadLayoutSample();

    // Start jobs, edit commands and proposals.
    QCoro::Task<> start(bool onComputer);
    QCoro::Task<> send(bool onComputer);
    QCoro::Task<> loadProposals();
    // accept and reject: "all" or a list of 1-based proposal numbers;
    // captions: "follow" or "stay". Only the given ones are sent.
    QCoro::Task<> resolve(std::optional<Json> accept, std::optional<Json> reject, std::optional<QString> captions);

    // Pairing and the connection test.
    QCoro::Task<> look();
    QCoro::Task<> pair();
    void forget(const SavedPair &pair);
    QCoro::Task<> test(bool sendProposal);

    // Layout sets: the phone's list, applying one to the chosen project, and
    // the editor's form (id none: a new set).
    QCoro::Task<> loadLayouts();
    QCoro::Task<> applyLayout(LayoutItem item);
    QCoro::Task<> editLayout(std::optional<QString> id);
    QCoro::Task<> saveLayout();
    // The editor's edits of the open form, one field at a time, each telling
    // observers once when it changes the form. A form field ("name", "text",
    // "look", "move", "mode", "seconds") or a part field ("on", "x", "y",
    // "scale") of the part at index; false, with nothing changed, for no open
    // form, no such part or field, or a value of another kind.
    Q_INVOKABLE bool setLayoutField(const QString &field, const QVariant &value);
    Q_INVOKABLE bool setLayoutPartField(int index, const QString &field, const QVariant &value);
    // Back to the copy last read from or stored on the phone.
    Q_INVOKABLE void restoreLayoutForm();
    // Closes the editor: both copies go.
    Q_INVOKABLE void closeLayoutForm();

    // Templates: the gallery, the user's own, applying, deleting, and the
    // design of a new one by Claude Code through the worker.
    std::optional<TemplateItem> pickedTemplate() const;
    QCoro::Task<> loadGallery();
    QCoro::Task<> loadTemplates();
    QCoro::Task<> applyTemplate(bool onComputer);
    QCoro::Task<> deleteTemplate(MyTemplate item);
    QCoro::Task<> makeTemplate(Worker &worker);

    // AI programs and the MCP entry in their configuration files; small
    // synchronous file work.
    static QString bridge();
    void installBridge();
    void findPrograms();
    void install(const AIProgram &program);
    void remove(const AIProgram &program);

    // The release notice; now: the user asked, rather than the check at start.
    QCoro::Task<> checkUpdate(bool now);

signals:
    void devicesChanged();
    void pairsChanged();
    void codeChanged();
    void busyChanged();
    void pairNoteChanged();
    void testNoteChanged();
    void testOKChanged();
    void programsChanged();
    void programNoteChanged();
    void postersChanged();
    void workChanged();
    void updateChanged();
    void updateNoteChanged();
    void updateSetAsideChanged();
    void startModeChanged();
    void startLengthChanged();
    void startCountChanged();
    void startSplitChanged();
    void startCaptionsChanged();
    void startKeepChanged();
    void startNoteChanged();
    void startOKChanged();
    void projectsChanged();
    void pickedChanged();
    void commandChanged();
    void boxNoteChanged();
    void boxOKChanged();
    void waitingChanged();
    void reachableChanged();
    void trustedChanged();
    void copyFirstChanged();
    void captionQuestionChanged();
    void useComputerChanged();
    void thoughtByChanged();
    void mayCutChanged();
    void templateGroupsChanged();
    void templateGroupChanged();
    void templatePickChanged();
    void templateCurrentChanged();
    void layoutsChanged();
    void layoutNoteChanged();
    void layoutOKChanged();
    void layoutFormChanged();
    void layoutFormSavedChanged();
    void myTemplatesChanged();
    void templateIdeaChanged();
    void templateNoteChanged();
    void templateOKChanged();

protected:
    // The actions with a note of their own take a failed call's note over
    // from boxNote into it.
    enum class NoteOwner { start, templates, layouts };
    enum class BoxNoteAfter { kept, emptied };
    void takeOverBoxNote(NoteOwner owner, BoxNoteAfter after, std::optional<QString> text = std::nullopt);

    // One call through the shared path: shows busy while it runs, writes one
    // log line, keeps reachable, boxOK and boxNote current. The answer, or
    // none when the phone refused or the call failed.
    QCoro::Task<std::optional<QString>> ask(QString method, Json params, QString busy);
    // The same call, also giving a refusal's reason as the phone sent it
    // (before plain may have replaced it in boxNote).
    struct Asked {
        std::optional<QString> answer;
        std::optional<QString> refusal;
    };
    QCoro::Task<Asked> askFully(QString method, Json params, QString busy);

    // The call description of the log line: the method, then the parameters
    // by sorted key as key=value, long values cut.
    static QString describeCall(const QString &method, const Json &params);

    // Every call on box goes through here, and every elapsed time is read
    // from here.
    virtual QCoro::Task<QString> callBox(QString method, Json params);
    virtual qint64 clockMs() const;
    // One direct call on box for the quiet reads: no busy text, no log line,
    // no note. The answer, refusals included; none when the link failed.
    QCoro::Task<std::optional<QString>> callQuietly(QString method, Json params);

    // Applies an answer of "projects_json"; one that is not a project list
    // changes nothing.
    void take(const QString &answer);
    // One quiet reload of the project list, after a job was started.
    QCoro::Task<> refreshQuietlyNow();

private:
    template <typename T>
    void assign(T &field, T value, void (LinkState::*changed)())
    {
        if (field == value) return;
        field = std::move(value);
        emit(this->*changed)();
    }
    static std::optional<QString> optionalText(const QVariant &value);

    QStringList m_devices;
    QList<SavedPair> m_pairs;
    QString m_code;
    std::optional<QString> m_busy;
    std::optional<QString> m_pairNote;
    std::optional<QString> m_testNote;
    std::optional<bool> m_testOK;
    QList<AIProgram> m_programs;
    std::optional<QString> m_programNote;
    QMap<QString, QImage> m_posters;
    QMap<QString, QString> m_posterStamp;
    std::optional<QString> m_work;
    std::optional<LinkRelease> m_update;
    std::optional<QString> m_updateNote;
    bool m_updateSetAside{false};
    QString m_startMode{QStringLiteral("one")};
    QString m_startLength{QStringLiteral("60 วิ")};
    qint64 m_startCount{3};
    QString m_startSplit{QStringLiteral("auto")};
    bool m_startCaptions{true};
    bool m_startKeep{true};
    std::optional<QString> m_startNote;
    bool m_startOK{true};
    QList<ProjectRow> m_projects;
    std::optional<QString> m_picked;
    QString m_command;
    std::optional<QString> m_boxNote;
    bool m_boxOK{true};
    QStringList m_waiting;
    bool m_reachable{false};
    bool m_trusted{false};
    bool m_copyFirst{false};
    std::optional<CaptionQuestion> m_captionQuestion;
    bool m_useComputer{true};
    std::optional<QString> m_thoughtBy;
    bool m_mayCut{false};
    QList<TemplateGroup> m_templateGroups;
    std::optional<QString> m_templateGroup;
    std::optional<QString> m_templatePick;
    QString m_templateCurrent;
    QList<LayoutItem> m_layouts;
    std::optional<QString> m_layoutNote;
    bool m_layoutOK{true};
    std::optional<LayoutForm> m_layoutForm;
    std::optional<LayoutForm> m_layoutFormSaved;
    QList<MyTemplate> m_myTemplates;
    QString m_templateIdea;
    std::optional<QString> m_templateNote;
    bool m_templateOK{true};
    AppLink m_box;
    // A pairing is running: the Return key must not start a second one on
    // the same code.
    bool m_pairing{false};
};
