// One window per user: a later start of the same user hands over to the
// running one, which is asked to bring its window forward; other folders are
// other users; what a crashed start left behind does not block the next; a
// running start that never answers is not waited for forever; and what is
// not a request brings nothing forward.
#include "app/single_instance.h"
#include "support/testing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Start = SingleInstance::Start;
using testing_support::waitUntil;

// A user's two folders in a temporary folder of the test.
struct Folders {
    Folders()
    {
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QDir(dir.path()).mkpath(QStringLiteral("data"));
    }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }

    QTemporaryDir dir;
};

// A later start, claiming on a thread of its own as another process would,
// while this thread's event loop serves the running start (unless serve is
// false: then the running start never gets to answer).
Start laterStart(const QString &runtime, const QString &data, const QByteArray &token = {},
                 std::chrono::milliseconds patience = 20s, bool serve = true)
{
    std::atomic<bool> done = false;
    Start result = Start::First;
    std::thread other([&] {
        SingleInstance later(runtime, data);
        result = later.claim(token, patience);
        done = true;
    });
    if (serve) waitUntil([&] { return done.load(); }, patience + 10s);
    other.join();
    return result;
}

TEST(SingleInstance, ALaterStartHandsOverAndTheRunningOneIsAskedForwardWithItsToken)
{
    Folders user;
    SingleInstance first(user.runtime(), user.data());
    ASSERT_EQ(first.claim(), Start::First);
    QSignalSpy asked(&first, &SingleInstance::activated);
    // The window has been open for an hour: its lock is still its own.
    {
        QFile lock(first.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    struct Case {
        QByteArray token;
        QByteArray passed;  // what the running start receives
    };
    const std::vector<Case> cases{
        {"", ""},
        {"gnome-shell/app.quillora.Link/1234-5-host_TIME42", "gnome-shell/app.quillora.Link/1234-5-host_TIME42"},
        {"two words", ""},
        {"line\nbreak", ""},
        {"ctrl\x01", ""},
        {QByteArray(3000, 'x'), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token.left(60).toStdString());
        asked.clear();
        EXPECT_EQ(laterStart(user.runtime(), user.data(), c.token), Start::HandedOver);
        ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }, 10s));
        EXPECT_EQ(asked.at(0).at(0).toByteArray(), c.passed);
    }
}

TEST(SingleInstance, OtherFoldersAreAnotherUser)
{
    Folders user, other;
    SingleInstance first(user.runtime(), user.data());
    ASSERT_EQ(first.claim(), Start::First);
    QSignalSpy asked(&first, &SingleInstance::activated);

    struct Case {
        const char *name;
        QString runtime;
        QString data;
    };
    for (const Case &c : {Case{"another home, the same runtime folder", user.runtime(), other.data()},
                          Case{"another runtime folder, the same home", other.runtime(), user.data()}}) {
        SCOPED_TRACE(c.name);
        SingleInstance own(c.runtime, c.data);
        EXPECT_EQ(own.claim({}, 2s), Start::First);
        EXPECT_NE(own.socketPath(), first.socketPath());
        // It runs a window of its own: a start of its user hands over to it.
        QSignalSpy ownAsked(&own, &SingleInstance::activated);
        EXPECT_EQ(laterStart(c.runtime, c.data), Start::HandedOver);
        EXPECT_TRUE(waitUntil([&] { return ownAsked.count() == 1; }, 10s));
    }
    EXPECT_EQ(asked.count(), 0);
}

TEST(SingleInstance, WhatAStartThatCrashedLeftDoesNotBlockTheNext)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char *name;
        bool keepLock;  // the lock file of the crashed start stays too
    };
    for (const Case c : {Case{"its lock and its socket", true}, Case{"its socket only", false}}) {
        SCOPED_TRACE(c.name);
        Folders user;
        const SingleInstance names(user.runtime(), user.data());
        // A start that becomes the first and then crashes: nothing of it is
        // cleaned up.
        EXPECT_EXIT(
            {
                SingleInstance crashing(user.runtime(), user.data());
                if (crashing.claim() == Start::First) {
                    std::abort();
                }
                std::_Exit(3);
            },
            ::testing::KilledBySignal(SIGABRT), "");
        ASSERT_TRUE(QFile::exists(names.socketPath()));
        ASSERT_TRUE(QFile::exists(names.lockPath()));
        if (!c.keepLock) {
            ASSERT_TRUE(QFile::remove(names.lockPath()));
        }

        SingleInstance next(user.runtime(), user.data());
        ASSERT_EQ(next.claim({}, 5s), Start::First);
        QSignalSpy asked(&next, &SingleInstance::activated);
        EXPECT_EQ(laterStart(user.runtime(), user.data()), Start::HandedOver);
        EXPECT_TRUE(waitUntil([&] { return asked.count() == 1; }, 10s));
    }
}

TEST(SingleInstance, ARunningStartThatNeverAnswersIsNotWaitedForForever)
{
    Folders user;
    SingleInstance first(user.runtime(), user.data());
    ASSERT_EQ(first.claim(), Start::First);
    // This thread does not serve: the request is never read.
    EXPECT_EQ(laterStart(user.runtime(), user.data(), {}, 500ms, false), Start::NoAnswer);
}

TEST(SingleInstance, WhatIsNotARequestIsDroppedAndBringsNothingForward)
{
    Folders user;
    SingleInstance first(user.runtime(), user.data());
    ASSERT_EQ(first.claim(), Start::First);
    QSignalSpy asked(&first, &SingleInstance::activated);

    const std::vector<QByteArray> requests{
        "hello\n", "ACTIVATE\n", "activate \n", "activate  two-spaces\n", "activate a b\n",
        "activate\rx\n", QByteArray(5000, 'a'), "activatex\n",
    };
    for (const QByteArray &request : requests) {
        SCOPED_TRACE(request.left(40).toStdString());
        QLocalSocket client;
        client.connectToServer(first.socketPath());
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write(request);
        client.flush();
        QByteArray answer;
        // The running start hangs up on it.
        EXPECT_TRUE(waitUntil(
            [&] {
                answer += client.readAll();
                return client.state() == QLocalSocket::UnconnectedState;
            },
            10s));
        EXPECT_EQ(answer, QByteArray());
    }
    EXPECT_EQ(asked.count(), 0);
    // And it still serves a real request.
    EXPECT_EQ(laterStart(user.runtime(), user.data()), Start::HandedOver);
    EXPECT_TRUE(waitUntil([&] { return asked.count() == 1; }, 10s));
}

} // namespace
