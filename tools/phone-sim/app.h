#pragma once

#include "link/async.h"
#include "link/json_text.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>

struct AppOptions {
    bool trusted = true;                            // opens projects for the computer without asking
    std::chrono::milliseconds allowTimeout{60000};  // how long the allow question waits
    std::chrono::milliseconds workTime{8000};       // a started job's "work" line lasts this long (0: until cleared)
};

// The phone app's own state and behaviour behind the calls: its projects
// (one of them open), their posters and waiting edit proposals, whether it
// trusts the computer, the job it is working on, its layout sets and its
// templates (the built-in gallery and the user's own). Every change is printed
// as an event. Answers are answer fields ({"result": text} or {"error": text}).
class PhoneApp : public QObject {
    Q_OBJECT
public:
    explicit PhoneApp(AppOptions options);

    // The methods this app answers itself (a fixture still wins over them).
    bool handles(const std::string &method) const;
    // May wait: opening a project while not trusted waits for the user.
    QCoro::Task<Json> answer(std::string method, Json params);

    // What the user does on the phone's own screen.
    enum class Reply { allow, deny, timeout };
    // Answers every waiting allow question; false when none waits.
    bool reply(Reply reply);
    // Ends every wait (as denied), for a phone that quits.
    void endWaits();
    // A new poster stamp (and optionally whether the project has a poster);
    // false for an unknown project.
    bool touch(const QString &id, std::optional<bool> poster);
    void setTrusted(bool trusted);
    // Sets or clears (none) the line about the job in progress.
    void setWork(std::optional<QString> work);
    // Opens a project (none: closes the open one); false for an unknown one.
    bool openByUser(const std::optional<QString> &id);

    // One placeable part of a layout set; the range and whether it moves
    // belong to the kind of part, not to the set.
    struct LayoutPart {
        QString key;
        bool on = false;
        double x = 0.5, y = 0.5, scale = 1.0;
    };

private:
    struct Proposal {
        QString text;
        bool movesClips = false;
    };
    struct Project {
        QString id, name, length, detail, when;
        QString stamp;
        bool poster = false;
        QList<Proposal> waiting;
    };
    struct Layout {
        QString id, name;
        QList<LayoutPart> parts;
        QString text, look = QStringLiteral("pop"), move = QStringLiteral("pop"), mode = QStringLiteral("opening");
        double seconds = 3.0;
    };
    struct Template {
        QString id, name, blurb, meta, group;
        QStringList chips;
        bool lite = false;
        bool mine = false;
        QString about;
    };
    using Handler = Json (PhoneApp::*)(const Json &params);
    static const QHash<QString, Handler> &handlers();

    QCoro::Task<Json> openProject(Json params);
    Json projectsJson(const Json &params);
    Json projectPoster(const Json &params);
    Json listProjects(const Json &params);
    Json getProject(const Json &params);
    Json runStart(const Json &params);
    Json runEdit(const Json &params);
    Json listProposals(const Json &params);
    Json resolveProposals(const Json &params);
    Json proposeEditOps(const Json &params);
    Json layoutsJson(const Json &params);
    Json layoutGet(const Json &params);
    Json layoutPut(const Json &params);
    Json applyLayout(const Json &params);
    Json templatesJson(const Json &params);
    Json templatesMine(const Json &params);
    Json templateExamples(const Json &params);
    Json putTemplate(const Json &params);
    Json deleteTemplate(const Json &params);
    Json applyTemplate(const Json &params);

    Project *find(const QString &id);
    Project *openOne();
    // Finds the project a call names by "id" (or "project": its id, name or
    // 1-based number in the list); an error text when it names none.
    std::variant<Project *, QString> named(const Json &params);
    void open(Project &project, const char *by);
    // A copy of a project, put after it in the list and opened.
    Project &copyOf(const Project &project);
    QString newStamp(const QString &id);
    QString proposalList(const Project &project) const;
    QByteArray poster(const Project &project);
    // Shows a job line for the app's work time.
    void startWork(const QString &line);
    Layout *findLayout(const QString &id);
    Json layoutObject(const Layout &layout) const;
    QByteArray preview(const Layout &layout) const;
    Template *findTemplate(const QString &id);

    AppOptions m_options;
    QList<Project> m_projects;
    QString m_open;  // empty: none
    bool m_trusted;
    std::optional<QString> m_work;
    int m_serial = 0;  // for stamps and copy ids
    int m_workSerial = 0;
    std::map<int, async::Deferred<Reply>> m_asks;  // allow questions on screen, by serial
    QHash<QString, QByteArray> m_posters;  // "id\nstamp" -> encoded picture
    QList<Layout> m_layouts;
    QList<Template> m_templates;  // the gallery's order; the user's own last
    QString m_current;            // the template in use (empty: none)
};
