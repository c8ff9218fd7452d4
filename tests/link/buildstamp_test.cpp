#include "link/buildstamp.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(BuildStamp, LineIsVersionAndCommit)
{
    EXPECT_EQ(BuildStamp::line(), QStringLiteral("1.0 (2) · 0a94a9a947"));
    // Computed once: every call hands out the same text.
    EXPECT_EQ(&BuildStamp::line(), &BuildStamp::line());
    // The release check compares with the same parts the line shows.
    EXPECT_EQ(BuildStamp::version(), QStringLiteral("1.0"));
    EXPECT_EQ(BuildStamp::build(), QStringLiteral("2"));
}

TEST(BuildStamp, MarkerIsInTheProgram)
{
    QFile self(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray bytes = self.readAll();
    // Spelled backwards here so this test's own text cannot be what is found.
    QByteArray marker("749a9a49a0:timmoc-arolliuq");
    std::reverse(marker.begin(), marker.end());
    EXPECT_TRUE(bytes.contains(marker));
}

} // namespace
