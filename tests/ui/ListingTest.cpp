// "List SAC Files": the SAC files of the work folders in List2, with the count of files and
// folders in Label1; no file changes.

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "WindowHarness.h"

namespace {

using Texts = std::vector<std::string>;

void writeSac(const std::string& path, long long second = 0) {
    writeSegment(path, rampSegment("STA", 10, 0, second));
}

}  // namespace

// SAC files of the chosen folder and of its direct sub-folders, in folder order and within
// a folder in name order with case folded; not the other files, not hidden files, not
// deeper folders; the caption counts them, and nothing on disk changes.
TEST(Listing, ListsTheSacFilesOfTheWorkFoldersWithTheirCount) {
    WindowHarness h;
    const std::string P = h.P;
    h.programFolder.mkdir("a");
    h.programFolder.mkdir("b/deep");
    writeSac(P + "/beta.sac");
    writeSac(P + "/Alpha.sac", 60);
    writeSac(P + "/.hidden.sac");
    std::ofstream(P + "/notes.txt") << "not a SAC file";
    writeSac(P + "/a/x.sac");
    writeSac(P + "/b/deep/too-deep.sac");
    ASSERT_TRUE(h.form->startUp());
    const std::vector<unsigned char> before = fileBytes(P + "/beta.sac");
    h.form->controls().List1.addItem("an old line");

    h.click("CmdListSacFiles");
    EXPECT_EQ(h.items("List2"), (Texts{P + "/Alpha.sac", P + "/beta.sac", P + "/a/x.sac"}));
    EXPECT_EQ(h.label1(), "Total  3 SAC files detected in 3 folder");
    EXPECT_TRUE(h.items("List1").empty());
    EXPECT_EQ(h.items("List3"), (Texts{P, P + "/a", P + "/b"}));
    EXPECT_EQ(fileBytes(P + "/beta.sac"), before);
    EXPECT_EQ(fileNames(P), (Texts{".hidden.sac", "Alpha.sac", "a", "b", "beta.sac", "notes.txt"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Without any SAC file the lists end empty and the status line keeps what it showed.
TEST(Listing, NoSacFileLeavesTheStatusLineAlone) {
    WindowHarness h;
    std::ofstream(h.P + "/notes.txt") << "text";
    ASSERT_TRUE(h.form->startUp());
    h.form->controls().Label1.setCaption("earlier status");
    h.form->controls().List2.addItem("earlier file");
    h.click("CmdListSacFiles");
    EXPECT_TRUE(h.items("List2").empty());
    EXPECT_EQ(h.label1(), "earlier status");
}

// A work folder that vanished stops the listing with the failure in Label1; what was found
// before stays, and a folder change afterwards works.
TEST(Listing, VanishedWorkFolderShowsTheFailure) {
    WindowHarness h;
    const std::string P = h.P;
    h.programFolder.mkdir("a");
    h.programFolder.mkdir("z");
    writeSac(P + "/one.sac");
    writeSac(P + "/z/two.sac");
    ASSERT_TRUE(h.form->startUp());
    std::filesystem::remove(P + "/a");

    h.click("CmdListSacFiles");
    EXPECT_EQ(h.items("List2"), Texts{P + "/one.sac"});
    EXPECT_NE(h.label1().find(P + "/a"), std::string::npos) << h.label1();
    EXPECT_EQ(h.form->mousePointer(), MousePointer::Arrow);

    ASSERT_TRUE(h.openInDir1(P + "/z"));
    EXPECT_EQ(h.items("List3"), Texts{P + "/z"});
    h.click("CmdListSacFiles");
    EXPECT_EQ(h.label1(), "Total  1 SAC files detected in 1 folder");
}
