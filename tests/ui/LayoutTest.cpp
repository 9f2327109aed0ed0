// The window as it first appears: caption, size, every control's place, contents, focus
// order and focus frame, look and pictures, and a status text that stays readable in the
// status line. It also writes pictures of the window to look at by eye.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "WindowHarness.h"
#include "ui/HelpText.h"

namespace {

struct Place {
    const char* name;
    const char* parent;
    int left, top, width, height;  // twips
    bool shown;
};

// Every control, in creation order, with its place in twips and whether it shows at start.
const Place kPlaces[] = {
    {"Picture1", "Form1", 0, 0, 14685, 465, true},
    {"CmdMerge", "Picture1", 13020, 60, 1545, 345, true},
    {"CmdListSacFiles", "Picture1", 10890, 60, 1545, 345, true},
    {"TxtGapFill", "Picture1", 3690, 60, 1035, 285, true},
    {"TxtMaxGapSize", "Picture1", 300, 60, 585, 285, true},
    {"ChkFillVal", "Picture1", 6300, 90, 1965, 255, true},
    {"LblGapFill", "Picture1", 4770, 90, 1665, 255, true},
    {"LblMaxGapSize", "Picture1", 960, 90, 1995, 285, true},
    {"File1", "Form1", 6750, 3480, 5250, 2625, false},
    {"List3", "Form1", 6750, 1350, 5205, 2085, false},
    {"List1", "Form1", 5310, 7560, 9360, 1860, true},
    {"List2", "Form1", 5325, 465, 9345, 7080, true},
    {"Dir1", "Form1", 0, 780, 5295, 8640, true},
    {"Drive1", "Form1", 0, 465, 5295, 315, true},
    {"ListSort", "Form1", 5340, 6300, 9315, 1950, false},
    {"TextINFO", "Form1", 0, 480, 14625, 8985, false},
    {"LblInfo", "Form1", 7170, 9510, 5745, 255, true},
    {"Image1", "Form1", 12930, 9480, 1695, 315, true},
    {"Label1", "Form1", 30, 9450, 14640, 345, true},
};

QColor pixel(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// The same picture, whether or not either has an alpha channel.
bool looksSame(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_RGB32) ==
           b.toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Caption, fixed client size and each control's parent, place, size and visibility.
TEST(Layout, EveryControlAtItsPlace) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    EXPECT_EQ(h.form->windowTitle(), QStringLiteral("Merge multi segment SAC files"));
    EXPECT_EQ(h.form->size(), QSize(980, 654));
    EXPECT_EQ(h.form->minimumSize(), h.form->maximumSize());
    for (const Place& p : kPlaces) {
        QWidget* w = h.widget(p.name);
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent)) << p.name;
        EXPECT_EQ(w->geometry(), QRect(p.left / 15, p.top / 15, p.width / 15, p.height / 15))
            << p.name;
        EXPECT_EQ(w->isVisible(), p.shown) << p.name;
    }
    // The title and the picture lie on top of the status line.
    for (const char* over : {"LblInfo", "Image1"}) {
        QWidget* w = h.widget(over);
        EXPECT_EQ(h.form->childAt(w->geometry().center()), w) << over;
    }
    EXPECT_EQ(h.form->childAt(QPoint(100, 640)), h.widget("Label1"));
}

// The controls' texts at start, and the help text kept exactly, CR LF and typos included.
TEST(Layout, InitialContentsAndHelpText) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    EXPECT_EQ(h.widget<QPushButton>("CmdMerge")->text(), "Merge");
    EXPECT_EQ(h.widget<QPushButton>("CmdListSacFiles")->text(), "List SAC Files");
    EXPECT_EQ(h.widget<QLineEdit>("TxtGapFill")->text(), "0");
    EXPECT_EQ(h.widget<QLineEdit>("TxtMaxGapSize")->text(), "1800");
    EXPECT_EQ(h.widget<QCheckBox>("ChkFillVal")->text(), "Use mean value");
    EXPECT_FALSE(h.widget<QCheckBox>("ChkFillVal")->isChecked());
    EXPECT_EQ(h.widget<QLabel>("LblGapFill")->text(), "Fill value for gap or");
    EXPECT_EQ(h.widget<QLabel>("LblMaxGapSize")->text(), "Max Gap size in seconds");
    EXPECT_EQ(h.widget<QLabel>("LblInfo")->text(), "Utility to merge multi segmented SAC files");
    EXPECT_EQ(h.label1(), "");
    for (const char* list : {"List1", "List2", "ListSort", "File1"})
        EXPECT_TRUE(h.items(list).empty()) << list;

    const QString expected = QStringLiteral(
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
        "Browse any writeable device on your PC and select location of files will be processed.\r\n"
        "Click on \"List SAC Files\" button for detect and list SAC files in current directory "
        "and one level down sub directories.\r\n"
        "\r\n"
        "*** Please bacak up yours files befor clik on \"Merge\" button. ***\r\n"
        "The program overwrites on firt segment of trace file and deletes all other segments "
        "after merged. \r\n");
    EXPECT_EQ(helpText(), expected);
    // The widget shows the same lines; CR LF become its line breaks.
    EXPECT_EQ(h.widget<QPlainTextEdit>("TextINFO")->toPlainText(),
              QString(expected).replace("\r\n", "\n"));
}

// Tab moves the focus through the shown, focusable controls in tab-index order.
TEST(Layout, TabOrderFollowsTheTabIndexes) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    ASSERT_TRUE(h.activate());
    h.widget("Drive1")->setFocus();
    std::vector<std::string> visited;
    for (int k = 0; k < 11; ++k) {
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Drive1", "Dir1", "List2", "List1", "Picture1",
                                                 "ChkFillVal", "TxtMaxGapSize", "TxtGapFill",
                                                 "CmdListSacFiles", "CmdMerge", "Drive1"}));
}

// Fonts are asked for by name and come out fixed-pitch for the lists; the colours show in
// a picture of the window, which is also written out with the help text shown.
TEST(Layout, FontsColoursAndPictureOfTheWindow) {
    WindowHarness h;
    h.programFolder.mkdir("station-A");
    h.programFolder.mkdir("station-B");
    ASSERT_TRUE(h.form->startUp());
    for (const char* list : {"List1", "List2", "List3", "ListSort"}) {
        const QFont font = h.widget(list)->font();
        EXPECT_EQ(font.family(), "Courier New") << list;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), std::string(list) == "ListSort" ? 8.25 : 9.0) << list;
        EXPECT_TRUE(QFontInfo(font).fixedPitch()) << list;
    }
    const QFont help = h.widget("TextINFO")->font();
    EXPECT_EQ(help.family(), "Arial");
    EXPECT_DOUBLE_EQ(help.pointSizeF(), 11.25);
    EXPECT_TRUE(help.bold());
    EXPECT_EQ(h.widget("Label1")->font().family(), "Arial");
    EXPECT_DOUBLE_EQ(h.widget("Label1")->font().pointSizeF(), 8.25);
    EXPECT_EQ(h.widget<QPlainTextEdit>("TextINFO")->viewport()->cursor().shape(), Qt::ArrowCursor);

    h.form->controls().List1.addItem("Processing: " + h.P);
    h.form->controls().List2.addItem(h.P + "/segment.sac");
    h.form->showLatest();
    const QImage window = h.form->grab().toImage();
    window.save(QStringLiteral(SACMERGE_PICTURE_FOLDER "/window.png"));
    struct Sample {
        const char* where;
        int x, y;
        QColor colour;
    };
    const Sample samples[] = {
        {"top strip", 640, 15, QColor(183, 215, 251)},
        {"List2", 700, 300, QColor(250, 253, 247)},
        {"List1", 700, 600, QColor(0, 0, 64)},
        {"Dir1", 200, 600, QColor(244, 250, 255)},
    };
    for (const Sample& s : samples) EXPECT_EQ(pixel(window, s.x, s.y), s.colour) << s.where;
    EXPECT_EQ(h.widget("CmdMerge")->palette().color(QPalette::Button), QColor(206, 222, 236));
    EXPECT_EQ(h.widget("LblInfo")->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_EQ(h.widget("List1")->palette().color(QPalette::Text), QColor(216, 209, 184));

    h.click("LblInfo");
    const QImage withHelp = h.form->grab().toImage();
    withHelp.save(QStringLiteral(SACMERGE_PICTURE_FOLDER "/window-help.png"));
    EXPECT_EQ(pixel(withHelp, 900, 600), QColor(Qt::black));
}

// The buttons show their colour flat, from edge to edge of their frame, with no shading.
TEST(Layout, ButtonsAreFlatInTheirColour) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    const QColor colour(206, 222, 236);
    for (const char* name : {"CmdMerge", "CmdListSacFiles"}) {
        const QImage button = h.widget(name)->grab().toImage();
        std::vector<std::string> off;
        // Down the left side and along the top, inside the frame and clear of the caption.
        for (int y = 3; y < button.height() - 3; ++y)
            if (pixel(button, 3, y) != colour) off.push_back("3," + std::to_string(y));
        for (int x = 3; x < button.width() - 3; ++x)
            if (pixel(button, x, 3) != colour) off.push_back(std::to_string(x) + ",3");
        EXPECT_EQ(off, std::vector<std::string>{}) << name;
    }
}

// The control that has the focus at start-up, Drive1, shows the same focus frame as when
// the keyboard brings the focus back to it, and looks otherwise without the focus.
TEST(Layout, TheFocusFrameShowsFromTheStart) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    ASSERT_TRUE(h.activate());
    QWidget* drive1 = h.widget("Drive1");
    ASSERT_EQ(QApplication::focusWidget(), drive1);
    const QImage atStart = drive1->grab().toImage();
    for (int k = 0; k < 10; ++k) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), drive1);
    const QImage byKeyboard = drive1->grab().toImage();
    h.widget("Dir1")->setFocus();
    const QImage withoutFocus = drive1->grab().toImage();
    EXPECT_TRUE(atStart == byKeyboard);
    EXPECT_FALSE(atStart == withoutFocus);
}

// A failure's description in the status line is readable in full: the title line and the
// picture step aside while it runs under them and still toggle the help text; with the
// help text shown the title line is back, whole, over the status line.
TEST(Layout, AFailureTextInTheStatusLineIsReadableInFull) {
    WindowHarness h;
    const std::string file = h.P + "/2017.025.02.15.00.000.CC.TIMB..EHZ.R.SAC";
    writeSegment(file, rampSegment("TIMB", 10, 0));
    writeSegment(h.P + "/2017.025.02.21.00.000.CC.TIMB..EHZ.R.SAC",
                 rampSegment("TIMB", 10, 10, 10));
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Open && call.mode == OpenMode::ReadWrite && call.path == file)
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    ASSERT_TRUE(h.form->startUp());
    ASSERT_TRUE(h.merge());
    auto* label1 = h.widget<QLabel>("Label1");
    const std::string failure = h.label1();
    ASSERT_NE(failure.find(file), std::string::npos) << failure;
    ASSERT_NE(h.errorLog().find(failure), std::string::npos);
    // The text reaches under the title line, and is drawn whole.
    const int width = label1->fontMetrics().horizontalAdvance(QString::fromStdString(failure));
    ASSERT_GT(label1->x() + width, h.widget("LblInfo")->x());
    ASSERT_LE(width, label1->width());
    const QRect text(0, 0, width + 2, label1->height());
    EXPECT_TRUE(looksSame(h.form->grab(text.translated(label1->pos())), label1->grab(text)));
    h.form->grab().save(QStringLiteral(SACMERGE_PICTURE_FOLDER "/window-failure.png"));

    h.click("LblInfo");
    ASSERT_TRUE(h.widget("TextINFO")->isVisible());
    QWidget* title = h.widget("LblInfo");
    EXPECT_TRUE(looksSame(h.form->grab(title->geometry()), title->grab()));
    h.click("LblInfo");
    EXPECT_FALSE(h.widget("TextINFO")->isVisible());
    EXPECT_TRUE(looksSame(h.form->grab(text.translated(label1->pos())), label1->grab(text)));
}

// A short status text leaves the title line in place over the status line.
TEST(Layout, AShortStatusTextLeavesTheTitleLine) {
    WindowHarness h;
    ASSERT_TRUE(h.form->startUp());
    QWidget* title = h.widget("LblInfo");
    const QImage before = h.form->grab(title->geometry()).toImage();
    h.form->controls().Label1.setCaption("All Done.");
    h.form->showLatest();
    EXPECT_EQ(h.label1(), "All Done.");
    EXPECT_TRUE(h.form->grab(title->geometry()).toImage() == before);
}

// The icon holds 16x16 and 32x32 images in 16 and in 256 colours; the graphic is a 147x31
// GIF, read by Qt's own GIF support and stretched to its 113x21 box.
TEST(Layout, IconAndGraphic) {
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("gif"));
    WindowHarness h;
    QFile icon(QStringLiteral(":/pictures/sacmerge.ico"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    const QByteArray bytes = icon.readAll();
    ASSERT_GE(bytes.size(), 6 + 4 * 16);
    ASSERT_EQ(static_cast<unsigned char>(bytes[4]), 4);  // four entries
    std::vector<std::pair<int, int>> entries;            // size and bits per pixel
    for (int k = 0; k < 4; ++k) {
        const char* entry = bytes.constData() + 6 + 16 * k;
        entries.emplace_back(static_cast<unsigned char>(entry[0]),
                             static_cast<unsigned char>(entry[6]));
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::pair<int, int>>{{16, 4}, {16, 8}, {32, 4}, {32, 8}}));
    QImageReader iconReader(QStringLiteral(":/pictures/sacmerge.ico"));
    EXPECT_EQ(iconReader.imageCount(), 4);
    const QList<QSize> sizes = h.form->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));

    QImageReader graphic(QStringLiteral(":/pictures/graphic.gif"));
    EXPECT_EQ(graphic.format(), "gif");
    EXPECT_EQ(graphic.size(), QSize(147, 31));
    auto* image1 = h.widget<QLabel>("Image1");
    EXPECT_EQ(image1->pixmap().size(), QSize(147, 31));
    EXPECT_TRUE(image1->hasScaledContents());
    EXPECT_EQ(image1->size(), QSize(113, 21));
}
