// The flashtool program itself as real processes: --help and --version
// answer on the terminal and end with exit code 0, with or without a
// display, and never open the window; a plain start without a display says
// so and ends with exit code 1 instead of the toolkit's abort.

#include "shell/ChildProgram.h"

#include <QString>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const QString Program = QStringLiteral(DH_FLASHTOOL);

struct TEnded {
    bool Ended = false;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int Code = -1;
    QString Out;
    QString Err;
};

// Runs the program to its end; a copy that keeps running (its window open)
// is killed and reported as not ended.
TEnded RunToEnd(const QStringList& Arguments, const QList<std::pair<QString, QString>>& Env)
{
    auto p = StartWithoutDisplay(Program, Arguments, Env);
    TEnded r;
    r.Ended = WaitForEnd(*p);
    if (!r.Ended) {
        p->kill();
        WaitForEnd(*p);
        return r;
    }
    r.Status = p->exitStatus();
    r.Code = p->exitCode();
    r.Out = QString::fromLocal8Bit(p->readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p->readAllStandardError());
    return r;
}

// Without a display, and with one (the offscreen platform shows windows
// too): the answer comes before any window.
TEST(FlashtoolProcess, HelpAndVersionAnswerOnTheTerminalWithOrWithoutADisplay)
{
    const QList<std::pair<QString, QString>> displays[] = {{}, {{"QT_QPA_PLATFORM", "offscreen"}}};
    const struct {
        const char* Argument;
        QString Starts;
    } cases[] = {{"--help", QStringLiteral("Usage: flashtool [--help | --version]\n")},
                 {"-h", QStringLiteral("Usage: flashtool")},
                 {"--version", QStringLiteral("flashtool " DOCKHOST_VERSION "\n")}};
    for (const auto& display : displays) {
        const std::string where = display.isEmpty() ? "no display" : "offscreen";
        for (const auto& c : cases) {
            const TEnded r = RunToEnd({QString::fromLatin1(c.Argument)}, display);
            ASSERT_TRUE(r.Ended) << c.Argument << ", " << where << ": it kept running (its window opened)";
            EXPECT_EQ(r.Status, QProcess::NormalExit) << c.Argument << ", " << where;
            EXPECT_EQ(r.Code, 0) << c.Argument << ", " << where;
            EXPECT_TRUE(r.Out.startsWith(c.Starts)) << c.Argument << ", " << where << ": " << r.Out.toStdString();
            EXPECT_TRUE(r.Err.isEmpty()) << c.Argument << ", " << where << ": " << r.Err.toStdString();
        }
    }
    const TEnded help = RunToEnd({QStringLiteral("--help")}, {});
    EXPECT_TRUE(help.Out.contains(QStringLiteral("xvfb-run -a flashtool"))) << help.Out.toStdString();
}

// Without a display the program says so plainly and ends with exit code 1,
// whether no display is named or the named one cannot be opened.
TEST(FlashtoolProcess, WithoutADisplayItSaysSoAndEndsWithOne)
{
    ExpectPlainEndWithoutDisplay(Program, QStringLiteral("flashtool"));
}

}  // namespace
