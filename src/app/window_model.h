#pragma once

// What the window's views read beside LinkState: the selected page (a stored
// setting), the texts and enablings the pages compute from the model, and
// the buttons' actions. Each action starts one model task and returns at
// once; the views never wait. Also runs the start task and polling loop of
// each showing of the window.

#include "app/linkrows.h"
#include "app/linkstate.h"
#include "link/async.h"
#include "worker/worker.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>


class LinkWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LinkState *s READ state CONSTANT)
    Q_PROPERTY(Worker *worker READ worker CONSTANT)
    Q_PROPERTY(LinkRows *rows READ rows CONSTANT)
    Q_PROPERTY(QString pageRaw READ pageRaw WRITE setPageRaw NOTIFY pageRawChanged)
    Q_PROPERTY(QString page READ page NOTIFY pageRawChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(bool linked READ linked NOTIFY linkedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY linkedChanged)
    Q_PROPERTY(QString pickedText READ pickedText NOTIFY pickedChanged)
    Q_PROPERTY(QString pickedName READ pickedName NOTIFY pickedChanged)
    Q_PROPERTY(bool pickedListed READ pickedListed NOTIFY pickedChanged)
    Q_PROPERTY(QString aiLine READ aiLine NOTIFY aiChanged)
    Q_PROPERTY(bool aiWarn READ aiWarn NOTIFY aiChanged)
    Q_PROPERTY(QString modeLine READ modeLine NOTIFY startChanged)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY startChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY enablingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY enablingChanged)
    Q_PROPERTY(bool canReload READ canReload NOTIFY enablingChanged)
    Q_PROPERTY(bool canApplyTemplate READ canApplyTemplate NOTIFY enablingChanged)
    Q_PROPERTY(bool canMakeTemplate READ canMakeTemplate NOTIFY enablingChanged)
    Q_PROPERTY(QVariant pickedTemplate READ pickedTemplateView NOTIFY pickedTemplateChanged)
    Q_PROPERTY(bool pickedDeletable READ pickedDeletable NOTIFY pickedTemplateChanged)
    Q_PROPERTY(bool computerReady READ computerReady NOTIFY computerChanged)
    Q_PROPERTY(bool programsInstalled READ programsInstalled NOTIFY programsChanged)
    Q_PROPERTY(QString buildLine READ buildLine CONSTANT)
    Q_PROPERTY(bool layoutUnsaved READ layoutUnsaved NOTIFY layoutEditChanged)
    Q_PROPERTY(bool canSaveLayout READ canSaveLayout NOTIFY layoutEditChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)

public:
    // The eight pages by the value stored in the "page" setting.
    static const QStringList &pages();

    // settingsFile: where the page setting is kept; empty for the user's
    // own settings of this app.
    LinkWindowModel(LinkState &state, Worker &worker, const QString &settingsFile = {}, QObject *parent = nullptr);
    ~LinkWindowModel() override;

    LinkState *state() const { return &m_state; }
    Worker *worker() const { return &m_worker; }
    // The state's lists as list models for the views.
    LinkRows *rows() const { return m_rows.get(); }

    // The stored text as it is, and the page it shows: a text that names no
    // page shows the projects page.
    QString pageRaw() const { return m_pageRaw; }
    void setPageRaw(const QString &value);
    QString page() const;

    // The update banner's text; empty while it is hidden.
    QString bannerText() const;
    bool linked() const;
    QString statusText() const;
    QString pickedText() const;
    // The name of the listed project that picked names; empty for none.
    QString pickedName() const;
    // Whether picked names a listed project (whose name may be empty).
    bool pickedListed() const;
    QString aiLine() const;
    bool aiWarn() const;
    QString modeLine() const;
    QString startLabel() const;
    bool canStart() const;
    bool canSend() const;
    bool canReload() const;
    bool canApplyTemplate() const;
    // Design runs Claude Code here, whoever the user chose as the thinker.
    bool canMakeTemplate() const;
    // The picked gallery item as a map; undefined for none.
    QVariant pickedTemplateView() const;
    // Whether the picked item is one of the user's own templates as listed
    // by the phone (not before that list has come).
    bool pickedDeletable() const;
    bool computerReady() const;
    bool programsInstalled() const;
    static QString buildLine();
    // The layout editor: a stored set whose open form differs from the copy
    // last read or stored shows as unsaved; a new set never does.
    bool layoutUnsaved() const;
    // Storing needs a pair, no running action, a name that is not blank, and,
    // for a stored set, a change; a new set can be made unchanged.
    bool canSaveLayout() const;
    // The update card's running version, and the host its release check asks.
    static QString versionLine();
    static QString siteHost();

    // Navigation and the page's own writes.
    Q_INVOKABLE void select(const QString &page) { setPageRaw(page); }
    Q_INVOKABLE void tapStartCard(const QString &mode);
    Q_INVOKABLE void pick(const QString &id);
    // A picker entry's tag: a project id, or undefined for none.
    Q_INVOKABLE void pickEntry(const QVariant &tag);

    // Buttons. Each starts its model action and returns.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void startJob();
    Q_INVOKABLE void send();
    // position: the row counted from 0.
    Q_INVOKABLE void resolveOne(int position, bool accept);
    Q_INVOKABLE void resolveAll(bool accept);
    // "follow" or "stay" sends that choice for the question on screen; any
    // other value only dismisses it.
    Q_INVOKABLE void answerCaption(const QString &captions);
    Q_INVOKABLE void setUpdateAside();
    Q_INVOKABLE void download();

    // Templates: apply starts the worker first, as send does.
    Q_INVOKABLE void applyTemplate();
    // Unpicks first, so the picked item's buttons go at once.
    Q_INVOKABLE void deleteTemplate(const QString &id);
    Q_INVOKABLE void makeTemplate();
    // The picked item as the start of a new idea, in place of what was typed.
    Q_INVOKABLE void baseTemplate();
    // Layout sets by id; editLayout with undefined opens a new set.
    Q_INVOKABLE void applyLayout(const QString &id);
    Q_INVOKABLE void editLayout(const QVariant &id);
    Q_INVOKABLE void saveLayout();
    // Pairing and the connection test.
    Q_INVOKABLE void look();
    Q_INVOKABLE void pair();
    Q_INVOKABLE void forget(const QString &pairId);
    Q_INVOKABLE void test(bool sendProposal);
    // The worker switch.
    Q_INVOKABLE void setWorkerOn(bool on);
    // The MCP entry of the program at index of programs.
    Q_INVOKABLE void install(int index);
    Q_INVOKABLE void remove(int index);
    // The user's own release check.
    Q_INVOKABLE void checkUpdate();

    // The start steps and polling of one showing; end() stops the loop (the
    // pause at once, a pass under way at its end).
    void begin(const QStringList &arguments);
    void end();
    // The start task of the latest begin() has not ended yet (after end(),
    // until the pass under way is over).
    bool running() const { return m_run && !m_run->over; }
    // Tests shorten the pause between passes.
    void setPause(std::chrono::milliseconds every) { m_every = every; }

signals:
    void pageRawChanged();
    void bannerChanged();
    void linkedChanged();
    void pickedChanged();
    void aiChanged();
    void startChanged();
    void enablingChanged();
    void computerChanged();
    void programsChanged();
    void runningChanged();
    void pickedTemplateChanged();
    void layoutEditChanged();

private:
    // The worker-first start of an action that may think on this computer.
    void withWorkerFirst(QCoro::Task<> (LinkState::*action)(bool));

    // One start task: how the model stops it, and whether it has ended.
    struct Run {
        async::CancelToken cancel;
        bool over = false;
    };

    LinkState &m_state;
    Worker &m_worker;
    std::unique_ptr<LinkRows> m_rows;
    std::unique_ptr<QSettings> m_settings;
    QString m_pageRaw;
    std::chrono::milliseconds m_every;
    // Shared with the running task, which may outlive this object by a pass.
    std::shared_ptr<Run> m_run;
};
