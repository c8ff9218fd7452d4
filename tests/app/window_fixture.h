#pragma once

// The window's model over a scripted phone, a worker without Claude Code,
// and a page setting in a temporary file, in a temporary home.

#include "app/window_model.h"
#include "scripted_state.h"
#include "support/testing.h"
#include "worker/worker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace app_testing {

class WindowFixture : public ::testing::Test {
protected:
    QString settingsFile() const { return dir.filePath(QStringLiteral("settings.ini")); }

    testing_support::TempHome home;
    QTemporaryDir dir;
    ScriptedState state;
    Worker worker{std::nullopt};
    LinkWindowModel model{state, worker, settingsFile()};
};

} // namespace app_testing
