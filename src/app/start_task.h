#pragma once

// What the window does while it is open, beside its model: the start steps
// of each showing, then a quiet pass every few seconds that keeps the model
// current. The window starts run() when it is shown and cancels the token
// when it goes away.

#include "app/linkstate.h"
#include "link/async.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class Worker;

namespace StartTask {

// The pause after each pass.
inline constexpr std::chrono::milliseconds pause{5000};

// Whether the arguments ask for the preview with sample data ("--preview",
// anywhere), and the argument after it, unchecked: the page to show.
struct Preview {
    std::optional<QString> page;
};
std::optional<Preview> preview(const QStringList &arguments);

// One showing. In preview mode: the sample data, nothing else. Otherwise the
// tool's copy and the AI programs, a release check left to run on its own,
// the worker switched on when Claude Code is there, then passes until cancel
// fires. The flag is tested before every pass; a pass under way runs to its
// end, and the pause after it ends at once.
QCoro::Task<> run(LinkState &state, Worker &worker, QStringList arguments, const async::CancelToken &cancel,
                  std::chrono::milliseconds every = pause);

// One pass: look for phones, refresh the project list quietly, and while the
// phone answers and no action runs, the heavier loads.
QCoro::Task<> pass(LinkState &state);

} // namespace StartTask
