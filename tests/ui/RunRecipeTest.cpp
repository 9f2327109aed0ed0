// The run recipe (scripts/run.sh) on a virtual display with this build's programs: refused
// regional settings end it at once with the window's message on standard error, accepted ones
// start the window; and the window's date-format check on its own, which the recipe runs.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport.h"

namespace {

const QString kRefusal = QStringLiteral(
    "sacmerge: Date format is not compatible!...\n"
    "Date format must be \n"
    "     < yyyy.mm.dd hh:mm:ss >\n"
    "Open Control Panel and change your Local Parameters.\n");

struct Ended {
    bool finished = false;
    int status = -1;
    QString out, err;
};

// Runs a program with the locale given and nothing of the tests' own platform choice.
Ended run(const QString& program, const QStringList& arguments,
          const std::vector<std::pair<QString, QString>>& settings, int waitMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"LC_ALL", "LC_TIME", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : settings) env.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Ended ended;
    ended.finished = process.waitForFinished(waitMs);
    if (!ended.finished) {
        process.kill();
        process.waitForFinished();
    }
    ended.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ended.out = QString::fromUtf8(process.readAllStandardOutput());
    ended.err = QString::fromUtf8(process.readAllStandardError());
    return ended;
}

// A copy of the recipe whose build step finds this build's programs in place.
class RecipeTree {
  public:
    RecipeTree() {
        namespace fs = std::filesystem;
        const fs::path root(scratch_.path());
        fs::create_directories(root / "scripts");
        fs::create_directories(root / "build/app");
        fs::create_directories(root / "tmp");
        fs::copy_file(SACMERGE_RUN_RECIPE, root / "scripts/run.sh");
        std::ofstream(root / "scripts/build.sh") << "# The programs are built already.\n";
        forward(root / "build/make-segments", SACMERGE_MAKE_SEGMENTS);
        forward(root / "build/app/sacmerge", SACMERGE_WINDOW);
        forward(root / "build/app/check-date-format", SACMERGE_DATE_FORMAT_CHECK);
    }
    QString recipe() const { return QString::fromStdString(scratch_ / "scripts/run.sh"); }
    // Where xvfb-run and the recipe make their temporary folders, so that a run the test
    // ends leaves nothing outside the scratch folder.
    QString tmp() const { return QString::fromStdString(scratch_ / "tmp"); }
    // A run that timeout ended may still be going down (the display's server, the window,
    // xvfb-run removing its own folder in tmp), and a removal that meets an entry going at
    // the same moment stops short: the tree is removed again until it is gone.
    ~RecipeTree() {
        namespace fs = std::filesystem;
        for (int tries = 0; tries < 100 && fs::exists(scratch_.path()); ++tries) {
            std::error_code ignored;
            fs::remove_all(scratch_.path(), ignored);
            if (fs::exists(scratch_.path()))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

  private:
    // A script that starts the program of this build in its place.
    static void forward(const std::filesystem::path& place, const char* program) {
        std::ofstream(place) << "#!/bin/sh\nexec '" << program << "' \"$@\"\n";
        std::filesystem::permissions(place, std::filesystem::perms::owner_all);
    }
    ScratchFolder scratch_;
};

}  // namespace

// The check exits with 0 and says nothing where the window starts, and with 1 and the
// window's message where it refuses; LC_ALL wins over LC_TIME as for the window.
TEST(RunRecipe, DateFormatCheckAcceptsWhatTheWindowAccepts) {
    struct Case {
        const char *lcTime, *lcAll;
        bool accepted;
    };
    for (const Case& c :
         {Case{"de_DE.UTF-8", nullptr, true}, Case{"ru_RU.UTF-8", nullptr, true},
          Case{"C.UTF-8", nullptr, false}, Case{"C", nullptr, false},
          Case{"en_US.UTF-8", nullptr, false}, Case{"de_DE.UTF-8", "en_US.UTF-8", false}}) {
        std::vector<std::pair<QString, QString>> settings{
            {QStringLiteral("LC_TIME"), QString::fromLatin1(c.lcTime)}};
        if (c.lcAll != nullptr)
            settings.emplace_back(QStringLiteral("LC_ALL"), QString::fromLatin1(c.lcAll));
        const Ended ended = run(QStringLiteral(SACMERGE_DATE_FORMAT_CHECK), {}, settings, 30000);
        const std::string where = std::string(c.lcTime) + " " + (c.lcAll ? c.lcAll : "");
        ASSERT_TRUE(ended.finished) << where;
        EXPECT_EQ(ended.status, c.accepted ? 0 : 1) << where;
        EXPECT_EQ(ended.err, c.accepted ? QString() : kRefusal) << where;
    }
}

// Under xvfb-run, or on Qt's offscreen platform, a refused locale ends the recipe with
// status 1 and the window's message and what to do on standard error; an accepted one
// starts the window, which is still open when the test ends it.
TEST(RunRecipe, OnAVirtualDisplayARefusedLocaleEndsTheRunWithTheMessage) {
    for (const char* tool : {"xvfb-run", "xauth", "timeout"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (package xvfb, xauth or coreutils)";
    struct Case {
        const char *lcTime, *platform;
        bool refused;
    };
    for (const Case& c : {Case{"C.UTF-8", nullptr, true}, Case{"en_US.UTF-8", "offscreen", true},
                          Case{"de_DE.UTF-8", nullptr, false}}) {
        const RecipeTree tree;
        std::vector<std::pair<QString, QString>> settings{
            {QStringLiteral("LC_TIME"), QString::fromLatin1(c.lcTime)},
            {QStringLiteral("TMPDIR"), tree.tmp()}};
        // Under AddressSanitizer: the X keyboard library that the window's X connection
        // starts copies a text not ended by a NUL with strndup, which strict string checks
        // take for a read past its end.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            settings.emplace_back(
                QStringLiteral("ASAN_OPTIONS"),
                qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":strict_string_checks=0"));
        if (c.platform != nullptr)
            settings.emplace_back(QStringLiteral("QT_QPA_PLATFORM"),
                                  QString::fromLatin1(c.platform));
        // timeout ends the whole run, the virtual display with it, where the recipe waits.
        const int seconds = c.refused ? 60 : 8;
        const Ended ended = run(QStringLiteral("timeout"),
                                {QStringLiteral("-k"), QStringLiteral("5"),
                                 QString::number(seconds), QStringLiteral("xvfb-run"),
                                 QStringLiteral("-a"), QStringLiteral("bash"), tree.recipe()},
                                settings, (seconds + 30) * 1000);
        const std::string where = c.lcTime;
        ASSERT_TRUE(ended.finished) << where;
        EXPECT_TRUE(ended.out.contains(QStringLiteral("Example segments to try the program on:")))
            << where << ": " << ended.out.toStdString();
        if (c.refused) {
            EXPECT_EQ(ended.status, 1) << where << ": " << ended.err.toStdString();
            EXPECT_TRUE(ended.err.contains(kRefusal)) << where << ": " << ended.err.toStdString();
            EXPECT_TRUE(ended.err.contains(QStringLiteral("The window was not started")))
                << where << ": " << ended.err.toStdString();
        } else {
            EXPECT_EQ(ended.status, 124) << where << ": " << ended.err.toStdString();
            EXPECT_FALSE(ended.err.contains(QStringLiteral("Date format"))) << where;
        }
    }
}
