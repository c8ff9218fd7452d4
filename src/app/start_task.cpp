#include "start_task.h"

#include "worker/worker.h"

namespace StartTask {

std::optional<Preview> preview(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--preview"));
    if (at < 0) return std::nullopt;
    Preview found;
    if (at + 1 < arguments.size()) found.page = arguments.at(at + 1);
    return found;
}

QCoro::Task<> pass(LinkState &state)
{
    co_await state.look();
    co_await state.refreshQuietly();
    // Read once for the whole group: the loads wait while the phone is away
    // or the user's own action runs.
    if (!state.reachable() || state.busy()) co_return;
    co_await state.loadPosters();
    // The user's own templates change only through this window's actions,
    // which reload them.
    if (state.myTemplates().isEmpty()) co_await state.loadTemplates();
    co_await state.loadGallery();
    co_await state.loadLayouts();
}

QCoro::Task<> run(LinkState &state, Worker &worker, QStringList arguments, const async::CancelToken &cancel,
                  std::chrono::milliseconds every)
{
    if (preview(arguments)) {
        state.loadSample();
        co_return;
    }
    state.installBridge();
    state.findPrograms();
    // Runs on its own; the request goes with the model at the latest.
    state.checkUpdate(false);
    if (!worker.claude().isEmpty() && !worker.isOn()) worker.set(true);
    while (!cancel.isCancelled()) {
        co_await pass(state);
        co_await async::sleep(every, &cancel);
    }
}

} // namespace StartTask
