// The computer's name from /etc/machine-info, read as the shell reads it.
#include "link/computer_name.h"

#include <QFile>
#include <QSysInfo>
#include <gtest/gtest.h>

namespace {

// One case: a label for the test name, the machine-info text fed to prettyHostname, and the
// expected name.
struct NameCase {
    const char *name;
    const char *machineInfo;
    const char *expected;
};

class PrettyHostname : public ::testing::TestWithParam<NameCase> {};

TEST_P(PrettyHostname, ReadsTheShellStyleValue)
{
    EXPECT_EQ(prettyHostname(GetParam().machineInfo).toStdString(), GetParam().expected);
}

// Cases cover both quote styles, escapes inside double quotes and bare backslashes, a missing or
// empty value, a key that only starts the same, repeated assignments (the last wins), surrounding
// spaces, and a hash that starts a comment only after a space and outside quotes.
INSTANTIATE_TEST_SUITE_P(Cases, PrettyHostname, ::testing::Values(
    NameCase{"DoubleQuoted", "PRETTY_HOSTNAME=\"Somchai's Laptop\"\n", "Somchai's Laptop"},
    NameCase{"SingleQuoted", "CHASSIS=laptop\nPRETTY_HOSTNAME='คอมของสมชาย'\n", "คอมของสมชาย"},
    NameCase{"Bare", "PRETTY_HOSTNAME=office-pc", "office-pc"},
    NameCase{"EscapesInDoubleQuotes", "PRETTY_HOSTNAME=\"A \\\"quoted\\\" \\\\ name\"", "A \"quoted\" \\ name"},
    NameCase{"BareBackslash", "PRETTY_HOSTNAME=Bob\\'s\\ PC", "Bob's PC"},
    NameCase{"Empty", "PRETTY_HOSTNAME=\"\"\n", ""},
    NameCase{"Missing", "CHASSIS=desktop\n# PRETTY_HOSTNAME=x\n", ""},
    NameCase{"OtherKeyWithSameStart", "PRETTY_HOSTNAME_OLD=x\n", ""},
    NameCase{"LastAssignmentWins", "PRETTY_HOSTNAME=a\nPRETTY_HOSTNAME=b\n", "b"},
    NameCase{"LeadingSpaces", "  PRETTY_HOSTNAME=\"x y\"  \n", "x y"},
    NameCase{"TrailingComment", "PRETTY_HOSTNAME=office-pc # the desk by the door\n", "office-pc"},
    NameCase{"HashInsideAWord", "PRETTY_HOSTNAME=pc#2\n", "pc#2"},
    NameCase{"HashInsideQuotes", "PRETTY_HOSTNAME=\"room # 4\"\n", "room # 4"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ComputerName, FallsBackToTheHostName)
{
    // Whatever this machine has, the name is never empty.
    EXPECT_FALSE(computerName().isEmpty());
    QFile info(QStringLiteral("/etc/machine-info"));
    // The fallback is checked only when the file is unreadable or gives no name; otherwise the
    // test asserts just that the name is not empty.
    if (!info.open(QIODevice::ReadOnly) || prettyHostname(info.readAll()).isEmpty()) {
        EXPECT_EQ(computerName(), QSysInfo::machineHostName());
    }
}

} // namespace
