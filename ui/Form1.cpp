#include "ui/Form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>

#include "merge/JundalZ.h"
#include "ui/DateFormatCheck.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"
#include "ui/HelpText.h"
#include "ui/QtCheckBox.h"
#include "ui/QtFileList.h"
#include "ui/QtLabel.h"
#include "ui/QtListBox.h"
#include "ui/QtTextBox.h"
#include "ui/QtWindow.h"
#include "ui/SacListing.h"
#include "ui/ShortDateFormat.h"

// The pictures are compiled into this library; a static library has to register them.
static void loadPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace {

// The layout is laid down in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

template <class W>
W* place(W* widget, const char* name, QRect rect) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(rect);
    return widget;
}

void setColour(QWidget* widget, QPalette::ColorRole role, QColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void setBackground(QWidget* widget, QColor colour) {
    setColour(widget, widget->backgroundRole(), colour);
    widget->setAutoFillBackground(true);
}

QFont namedFont(const char* family, qreal points, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QString::fromLatin1(family) == QLatin1String("Courier New")
                          ? QFont::TypeWriter
                          : QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// What would move the folder list's highlight or open a folder: mouse buttons and
// dragging over its entries, and every key but those that move the focus on.
bool isFolderListInput(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        default:
            return false;
    }
}

// Releasing the left button over the widget completes a click on it.
bool isClick(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    return mouse->button() == Qt::LeftButton && widget != nullptr &&
           widget->rect().contains(mouse->position().toPoint());
}

}  // namespace

Form1::Form1(const Form1Setup& setup, QWidget* parent)
    : QWidget(parent),
      services_(setup.services),
      dateFormat_(setup.dateFormat),
      programFolder_(setup.programFolder) {
    loadPictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kFormCaption));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/sacmerge.ico")));
    setFixedSize(980, 654);
    // The window's own font, which every control without a font of its own uses; small
    // enough that the captions fit the boxes laid out for them.
    setFont(namedFont("Arial", 8.25));
    createControls();
    styleControls();

    list1_ = std::make_unique<QtListBox>(*List1_);
    list2_ = std::make_unique<QtListBox>(*List2_);
    list3_ = std::make_unique<QtListBox>(*List3_);
    listSort_ = std::make_unique<QtListBox>(*ListSort_, true);
    file1_ = std::make_unique<QtFileList>(services_.fs, *File1_);
    label1_ = std::make_unique<QtLabel>(*Label1_);
    txtGapFill_ = std::make_unique<QtTextBox>(*TxtGapFill_);
    txtMaxGapSize_ = std::make_unique<QtTextBox>(*TxtMaxGapSize_);
    chkFillVal_ = std::make_unique<QtCheckBox>(*ChkFillVal_);
    window_ = std::make_unique<QtWindow>(*this, [this] {
        list1_->layOut();
        list2_->layOut();
    });

    // The folder list starts at the working folder, the drive selector at its drive.
    Drive1_->setDrives(setup.drives.empty() ? mountedDriveRoots() : setup.drives);
    const std::string working = normalFolder(".");
    Drive1_->selectDriveOf(working);
    try {
        Dir1_->setFolder(working);
    } catch (const std::exception&) {
        // An unreadable working folder leaves the folder list empty until a choice.
    }
    Drive1_->remember(Dir1_->folder());
    wireEvents();
}

Form1::~Form1() {
    // The controls outlive this object's members while Qt deletes them; let no late
    // notification reach a half-destroyed window.
    Drive1_->onDriveChanged = nullptr;
    Dir1_->onOpen = nullptr;
    Dir1_->onFolderChanged = nullptr;
}

void Form1::createControls() {
    Picture1_ = place(new QFrame(this), "Picture1", twips(0, 0, 14685, 465));
    CmdMerge_ = place(new QPushButton(QStringLiteral("Merge"), Picture1_), "CmdMerge",
                      twips(13020, 60, 1545, 345));
    CmdListSacFiles_ = place(new QPushButton(QStringLiteral("List SAC Files"), Picture1_),
                             "CmdListSacFiles", twips(10890, 60, 1545, 345));
    TxtGapFill_ = place(new QLineEdit(QStringLiteral("0"), Picture1_), "TxtGapFill",
                        twips(3690, 60, 1035, 285));
    TxtMaxGapSize_ = place(new QLineEdit(QStringLiteral("1800"), Picture1_), "TxtMaxGapSize",
                           twips(300, 60, 585, 285));
    ChkFillVal_ = place(new QCheckBox(QStringLiteral("Use mean value"), Picture1_), "ChkFillVal",
                        twips(6300, 90, 1965, 255));
    LblGapFill_ = place(new QLabel(QStringLiteral("Fill value for gap or"), Picture1_),
                        "LblGapFill", twips(4770, 90, 1665, 255));
    LblMaxGapSize_ = place(new QLabel(QStringLiteral("Max Gap size in seconds"), Picture1_),
                           "LblMaxGapSize", twips(960, 90, 1995, 285));
    File1_ = place(new QListWidget(this), "File1", twips(6750, 3480, 5250, 2625));
    List3_ = place(new QListWidget(this), "List3", twips(6750, 1350, 5205, 2085));
    List1_ = place(new QListWidget(this), "List1", twips(5310, 7560, 9360, 1860));
    List2_ = place(new QListWidget(this), "List2", twips(5325, 465, 9345, 7080));
    Dir1_ = place(new FolderList(services_.fs, this), "Dir1", twips(0, 780, 5295, 8640));
    Drive1_ = place(new DriveSelector(this), "Drive1", twips(0, 465, 5295, 315));
    ListSort_ = place(new QListWidget(this), "ListSort", twips(5340, 6300, 9315, 1950));
    TextINFO_ = place(new QPlainTextEdit(this), "TextINFO", twips(0, 480, 14625, 8985));
    LblInfo_ = place(new QLabel(QStringLiteral("Utility to merge multi segmented SAC files"), this),
                     "LblInfo", twips(7170, 9510, 5745, 255));
    Image1_ = place(new QLabel(this), "Image1", twips(12930, 9480, 1695, 315));
    Label1_ = place(new QLabel(this), "Label1", twips(30, 9450, 14640, 345));

    File1_->hide();
    List3_->hide();
    ListSort_->hide();
    TextINFO_->hide();

    TextINFO_->setPlainText(
        QString(helpText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    TextINFO_->setReadOnly(true);
    TextINFO_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the text fits its box
    Image1_->setPixmap(QPixmap(QStringLiteral(":/pictures/graphic.gif")));
    Image1_->setScaledContents(true);
    LblInfo_->setAlignment(Qt::AlignCenter);
    Label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Labels and the picture lie beneath the other controls, the status line lowest, so the
    // title and the picture stay on top of it.
    LblGapFill_->lower();
    LblMaxGapSize_->lower();
    Image1_->lower();
    LblInfo_->lower();
    Label1_->lower();

    // Keyboard focus in the order Drive1, Dir1, List2, List1, the hidden lists and the help
    // text (skipped while hidden), the top strip, then its controls from left to right.
    Picture1_->setFocusPolicy(Qt::TabFocus);
    const QList<QWidget*> order{Drive1_,          Dir1_,       List2_,         List1_,
                                File1_,           List3_,      TextINFO_,      ListSort_,
                                Picture1_,        ChkFillVal_, TxtMaxGapSize_, TxtGapFill_,
                                CmdListSacFiles_, CmdMerge_};
    for (qsizetype k = 0; k + 1 < order.size(); ++k) setTabOrder(order[k], order[k + 1]);
}

void Form1::styleControls() {
    const QColor lightBlue(183, 215, 251);
    setBackground(Picture1_, lightBlue);
    setBackground(ChkFillVal_, lightBlue);
    setBackground(LblGapFill_, lightBlue);
    setBackground(LblMaxGapSize_, lightBlue);
    setColour(CmdMerge_, QPalette::Button, QColor(206, 222, 236));
    setColour(CmdListSacFiles_, QPalette::Button, QColor(206, 222, 236));

    setColour(List1_, QPalette::Base, QColor(0, 0, 64));
    setColour(List1_, QPalette::Text, QColor(216, 209, 184));
    setColour(List2_, QPalette::Base, QColor(250, 253, 247));
    setColour(Dir1_, QPalette::Base, QColor(244, 250, 255));

    // A fixed-pitch font keeps paths and keys in columns.
    List1_->setFont(namedFont("Courier New", 9));
    List2_->setFont(namedFont("Courier New", 9));
    List3_->setFont(namedFont("Courier New", 9));
    ListSort_->setFont(namedFont("Courier New", 8.25));

    setColour(TextINFO_, QPalette::Base, Qt::black);
    setColour(TextINFO_, QPalette::Text, QColor(224, 224, 224));
    TextINFO_->setFont(namedFont("Arial", 11.25, true));
    TextINFO_->viewport()->setCursor(Qt::ArrowCursor);

    // The title line is an ordinary, opaque label: where it lies over the status line, it
    // hides the status line's text rather than letting it run through the title.
    setColour(LblInfo_, QPalette::WindowText, QColor(128, 128, 128));
    LblInfo_->setAutoFillBackground(true);
    Label1_->setFont(namedFont("Arial", 8.25));
}

void Form1::wireEvents() {
    connect(CmdMerge_, &QPushButton::clicked, this, [this] { cmdMergeClick(); });
    connect(CmdListSacFiles_, &QPushButton::clicked, this, [this] { cmdListSacFilesClick(); });
    Drive1_->onDriveChanged = [this] { drive1Change(); };
    Dir1_->onOpen = [this](const std::string& folder) { dir1Open(folder); };
    Dir1_->onFolderChanged = [this] { dir1Change(); };
    Dir1_->installEventFilter(this);
    Dir1_->viewport()->installEventFilter(this);
    LblInfo_->installEventFilter(this);
    Image1_->installEventFilter(this);
    TextINFO_->viewport()->installEventFilter(this);
}

bool Form1::startUp() {
    if (!dateFormatIsCompatible(dateFormat_, QDate::currentDate())) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kFormCaption), dateFormatMessage(),
                        QMessageBox::Ok);
        box.exec();
        return false;
    }
    // A step that fails is passed over; the window opens anyway.
    try {
        Dir1_->setFolder(programFolder_);
    } catch (const std::exception&) {
    }
    try {
        Dir1_->reread();
    } catch (const std::exception&) {
    }
    show();
    Drive1_->setFocus();
    return true;
}

MergeControls Form1::controls() {
    return {*list1_,  *list2_,      *list3_,         *listSort_,   *file1_,
            *label1_, *txtGapFill_, *txtMaxGapSize_, *chkFillVal_, *window_};
}

MousePointer Form1::mousePointer() const {
    return window_->mousePointer();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // A folder opened during a run is ignored; the folder list takes no clicks or keys then,
    // so its highlight, its entries and its scroll position stay as they were.
    if (running_ && (watched == Dir1_ || watched == Dir1_->viewport()) && isFolderListInput(event))
        return true;
    if (isClick(watched, event)) {
        if (watched == LblInfo_ || watched == Image1_) toggleHelp();
        if (watched == TextINFO_->viewport()) TextINFO_->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::toggleHelp() {
    TextINFO_->raise();
    TextINFO_->setVisible(!TextINFO_->isVisible());
}

void Form1::closeEvent(QCloseEvent* event) {
    // The window hides now; a run goes on to its next safe point, and the program ends once
    // the run has returned (cmdMergeClick).
    if (running_) window_->requestStop();
    QWidget::closeEvent(event);
}

void Form1::cmdMergeClick() {
    if (running_) return;
    running_ = true;
    window_->requestStop(false);
    {
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{running_};
        MergeControls c = controls();
        JundalZ(c, services_);
    }
    if (window_->stopRequested()) {
        window_->setMousePointer(MousePointer::Arrow);
        QCoreApplication::quit();
    }
}

void Form1::cmdListSacFilesClick() {
    if (running_) return;
    MergeControls c = controls();
    try {
        listSacFiles(c, services_);
    } catch (const std::exception& failure) {
        showFailure(failure.what());
    }
    window_->repaint();  // with List2 laid out, so no frame shows it blank
}

void Form1::drive1Change() {
    if (running_) {
        Drive1_->undoPick();
        return;
    }
    const std::string root = Drive1_->drive();
    window_->setMousePointer(MousePointer::Hourglass);
    try {
        Dir1_->setFolder(Drive1_->rememberedFolder(root));
    } catch (const std::exception& failure) {
        // Back to the drive shown before, and to this drive's root next time it is picked.
        Drive1_->forget(root);
        Drive1_->undoPick();
        showFailure(failure.what());
    }
    window_->setMousePointer(MousePointer::Arrow);
}

void Form1::dir1Open(const std::string& folder) {
    if (running_) return;
    window_->setMousePointer(MousePointer::Hourglass);
    try {
        Dir1_->setFolder(folder);
    } catch (const std::exception& failure) {
        showFailure(failure.what());
    }
    window_->setMousePointer(MousePointer::Arrow);
}

void Form1::dir1Change() {
    Drive1_->remember(Dir1_->folder());
    window_->setMousePointer(MousePointer::Hourglass);
    list1_->clear();
    list2_->clear();
    list3_->clear();
    label1_->setCaption("");
    list3_->addItem(Dir1_->folder());
    const int subFolders = Dir1_->subFolderCount();
    for (int k = 0; k < subFolders; ++k) list3_->addItem(Dir1_->subFolder(k));
    window_->setMousePointer(MousePointer::Arrow);
}

void Form1::showFailure(const std::string& description) {
    window_->setMousePointer(MousePointer::Arrow);
    label1_->setCaption(description);
    // A sub-folder that vanished should not be offered again.
    try {
        Dir1_->reread();
    } catch (const std::exception&) {
    }
}
