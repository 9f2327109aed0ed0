// The help text: a click on the title or on the picture shows it in front of the lists or
// hides it; a click on the shown text hides it; nothing else changes.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "WindowHarness.h"

// Each toggle shows or hides the help text over the lists and leaves the lists as they are.
TEST(HelpToggle, TitlePictureAndTextToggleTheHelp) {
    WindowHarness h;
    h.programFolder.mkdir("sub");
    ASSERT_TRUE(h.form->startUp());
    h.form->controls().List2.addItem("kept");
    auto* help = h.widget<QPlainTextEdit>("TextINFO");
    const QPoint overLists = h.widget("List2")->geometry().center();
    const auto inFront = [&] {
        QWidget* top = h.form->childAt(overLists);
        return top != nullptr && (top == help || help->isAncestorOf(top));
    };

    h.click("LblInfo");
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(inFront());
    h.click("LblInfo");
    EXPECT_FALSE(help->isVisible());
    EXPECT_FALSE(inFront());
    h.click("Image1");
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(inFront());
    h.click("Image1");
    EXPECT_FALSE(help->isVisible());
    h.click("Image1");
    QTest::mouseClick(help->viewport(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(help->isVisible());

    EXPECT_EQ(h.items("List2"), std::vector<std::string>{"kept"});
    EXPECT_EQ(h.items("List3"), (std::vector<std::string>{h.P, h.P + "/sub"}));
}
