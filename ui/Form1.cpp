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
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <exception>

#include "merge/JundalZ.h"
#include "os/Paths.h"
#include "ui/DateFormatCheck.h"
#include "ui/DriveSelector.h"
#include "ui/FolderList.h"
#include "ui/HelpText.h"
#include "ui/ListModel.h"
#include "ui/OverlayLabel.h"
#include "ui/QtTextBox.h"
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

// Input that would change what a control shows or chooses: mouse buttons, dragging, the
// wheel, context menus and every key but those that move the focus on.
bool isChangingInput(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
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

// A list of the window: every row as high as the first, so that no row is measured.
QListView* newList(QWidget* parent) {
    auto* view = new QListView(parent);
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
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
      programFolder_(setup.programFolder),
      shared_(setup.services.fs) {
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

    txtGapFill_ = std::make_unique<QtTextBox>(*TxtGapFill_);
    txtMaxGapSize_ = std::make_unique<QtTextBox>(*TxtMaxGapSize_);
    list1Rows_ = new ListModel(this);
    list2Rows_ = new ListModel(this);
    List1_->setModel(list1Rows_);
    List2_->setModel(list2Rows_);
    // What a run publishes shows about 30 times a second.
    refresh_.setInterval(33);
    connect(&refresh_, &QTimer::timeout, this, [this] { showLatest(); });

    // The folder list starts at the working folder, the drive selector at its drive.
    Drive1_->setDrives(setup.drives.empty() ? mountedDriveRoots() : setup.drives);
    const std::string working = absoluteFolder(".");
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
    if (worker_.joinable()) {
        shared_.Form1.requestStop();
        worker_.join();
    }
    showPointer(MousePointer::Arrow);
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
    File1_ = place(newList(this), "File1", twips(6750, 3480, 5250, 2625));
    List3_ = place(newList(this), "List3", twips(6750, 1350, 5205, 2085));
    List1_ = place(newList(this), "List1", twips(5310, 7560, 9360, 1860));
    List2_ = place(newList(this), "List2", twips(5325, 465, 9345, 7080));
    Dir1_ = place(new FolderList(services_.fs, this), "Dir1", twips(0, 780, 5295, 8640));
    Drive1_ = place(new DriveSelector(this), "Drive1", twips(0, 465, 5295, 315));
    ListSort_ = place(newList(this), "ListSort", twips(5340, 6300, 9315, 1950));
    TextINFO_ = place(new QPlainTextEdit(this), "TextINFO", twips(0, 480, 14625, 8985));
    LblInfo_ =
        place(new OverlayLabel(QStringLiteral("Utility to merge multi segmented SAC files"), this),
              "LblInfo", twips(7170, 9510, 5745, 255));
    Image1_ = place(new OverlayLabel(this), "Image1", twips(12930, 9480, 1695, 315));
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
    Label1_->setTextFormat(Qt::PlainText);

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
    // The buttons are flat in their colour, which the style's shading would hide; the
    // focused one has a dark frame.
    for (QPushButton* button : {CmdMerge_, CmdListSacFiles_}) {
        setColour(button, QPalette::Button, QColor(206, 222, 236));
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: rgb(206, 222, 236); border: 1px solid "
                           "rgb(122, 138, 153); }"
                           "QPushButton:focus { border: 2px solid rgb(0, 0, 0); }"
                           "QPushButton:pressed { background-color: rgb(186, 202, 216); }"));
    }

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

    // The title line is opaque, so that a status text never runs through it; while the
    // status line holds a text that reaches under it, it steps aside (fitStatusLine).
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
    connect(ChkFillVal_, &QCheckBox::toggled, this,
            [this](bool ticked) { shared_.ChkFillVal.setValue(ticked ? 1 : 0); });
    for (QObject* locked :
         {static_cast<QObject*>(Dir1_), static_cast<QObject*>(Dir1_->viewport()),
          static_cast<QObject*>(Dir1_->verticalScrollBar()),
          static_cast<QObject*>(Dir1_->horizontalScrollBar()), static_cast<QObject*>(Drive1_)})
        locked->installEventFilter(this);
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
    showLatest();
    show();
    // The focus frame shows from the start, not only once the keyboard has moved the focus.
    setAttribute(Qt::WA_KeyboardFocusChange);
    Drive1_->setFocus();
    return true;
}

MergeControls Form1::controls() {
    return {shared_.List1,  shared_.List2, shared_.List3,   shared_.ListSort,   shared_.File1,
            shared_.Label1, *txtGapFill_,  *txtMaxGapSize_, shared_.ChkFillVal, shared_.Form1};
}

void Form1::showLatest() {
    // A run publishes its own state; the window's handlers change the controls only while
    // none goes on, and everything they did is shown.
    if (!running_) shared_.publish();
    const PublishedState state = shared_.take();
    if (list1Rows_->apply(state.List1)) {
        // Laid out now, so that no frame shows the list without its rows; the newest line
        // stays in view.
        List1_->doItemsLayout();
        List1_->scrollToBottom();
    }
    if (list2Rows_->apply(state.List2)) List2_->doItemsLayout();
    if (state.status) showStatus(*state.status);
    if (state.pointer) showPointer(*state.pointer);
}

void Form1::showStatus(const std::string& text) {
    status_ = text;
    fitStatusLine();
}

// The status line runs along the bottom edge beneath the title line and the picture. Each
// steps aside while the text reaches under it, except while the help text is shown, when
// the title line is what hides the help again. A text longer than the whole line shows
// its beginning and end, and whole as the line's tool tip.
void Form1::fitStatusLine() {
    const QString text = QString::fromStdString(status_);
    const QFontMetrics metrics(Label1_->font());
    const int width = metrics.horizontalAdvance(text);
    const int reach = Label1_->x() + width;
    const bool help = TextINFO_->isVisible();
    LblInfo_->setSteppedAside(!help && !text.isEmpty() && reach > LblInfo_->x());
    Image1_->setSteppedAside(!help && !text.isEmpty() && reach > Image1_->x());
    if (width <= Label1_->width()) {
        Label1_->setText(text);
        Label1_->setToolTip(QString());
    } else {
        Label1_->setText(metrics.elidedText(text, Qt::ElideMiddle, Label1_->width()));
        Label1_->setToolTip(text);
    }
}

// The hourglass is the application's override cursor, so it shows over every control.
void Form1::showPointer(MousePointer pointer) {
    if (pointer == shownPointer_) return;
    if (pointer == MousePointer::Hourglass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    shownPointer_ = pointer;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // During a run the folder list neither opens, moves its highlight nor scrolls, and the
    // drive selector does not open or change: their input goes nowhere.
    const bool locked = watched == Dir1_ || watched == Dir1_->viewport() ||
                        watched == Dir1_->verticalScrollBar() ||
                        watched == Dir1_->horizontalScrollBar() || watched == Drive1_;
    if (running_ && locked && isChangingInput(event)) return true;
    if (isClick(watched, event)) {
        if (watched == LblInfo_ || watched == Image1_) toggleHelp();
        if (watched == TextINFO_->viewport()) {
            TextINFO_->hide();
            fitStatusLine();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::toggleHelp() {
    TextINFO_->raise();
    TextINFO_->setVisible(!TextINFO_->isVisible());
    fitStatusLine();
}

void Form1::closeEvent(QCloseEvent* event) {
    // During a run the window hides now and the program ends once the run has stopped at
    // its next safe point (runEnded).
    if (running_) {
        event->ignore();
        hide();
        shared_.Form1.requestStop();
        return;
    }
    QWidget::closeEvent(event);
}

void Form1::cmdMergeClick() {
    if (running_) return;
    running_ = true;
    shared_.Form1.requestStop(false);
    shared_.setProgress(std::nullopt);
    // The run reads the parameters once, at its start: as they stand at the click.
    runGapFill_.setText(TxtGapFill_->text().toStdString());
    runMaxGapSize_.setText(TxtMaxGapSize_->text().toStdString());
    refresh_.start();
    worker_ = std::thread([this] {
        MergeControls c{shared_.List1,      shared_.List2,  shared_.List3, shared_.ListSort,
                        shared_.File1,      shared_.Label1, runGapFill_,   runMaxGapSize_,
                        shared_.ChkFillVal, shared_.Form1};
        JundalZ(c, services_, {false, &progress_});
        // Only Qt's own event is handed over: runEnded joins this thread before it looks
        // at anything the run did.
        QMetaObject::invokeMethod(this, "runEnded", Qt::QueuedConnection);
    });
}

void Form1::runEnded() {
    worker_.join();
    refresh_.stop();
    // The failure path publishes nothing: the state the run ended in is published here.
    shared_.setProgress(std::nullopt);
    shared_.publish();
    showLatest();
    repaint();
    // Input given until the final status was shown belongs to the run: what is still queued
    // is delivered now, while the run still counts as going, and so goes nowhere. Posted
    // events are sent directly, since a turn of the event loop from within one of them may
    // leave those already queued for later; the window system's are taken with a turn.
    QCoreApplication::sendPostedEvents();
    QGuiApplication::sync();
    QCoreApplication::sendPostedEvents();
    running_ = false;
    if (shared_.Form1.stopRequested()) QCoreApplication::quit();
}

void Form1::cmdListSacFilesClick() {
    if (running_) return;
    MergeControls c = controls();
    try {
        listSacFiles(c, services_);
    } catch (const std::exception& failure) {
        showFailure(failure.what());
    }
    showLatest();
    repaint();
}

void Form1::drive1Change() {
    if (running_) {
        Drive1_->undoPick();
        return;
    }
    const std::string root = Drive1_->drive();
    shared_.Form1.setMousePointer(MousePointer::Hourglass);
    showLatest();
    try {
        Dir1_->setFolder(Drive1_->rememberedFolder(root));
    } catch (const std::exception& failure) {
        // Back to the drive shown before, and to this drive's root next time it is picked.
        Drive1_->forget(root);
        Drive1_->undoPick();
        showFailure(failure.what());
    }
    shared_.Form1.setMousePointer(MousePointer::Arrow);
    showLatest();
}

void Form1::dir1Open(const std::string& folder) {
    if (running_) return;
    shared_.Form1.setMousePointer(MousePointer::Hourglass);
    showLatest();
    try {
        Dir1_->setFolder(folder);
    } catch (const std::exception& failure) {
        showFailure(failure.what());
    }
    shared_.Form1.setMousePointer(MousePointer::Arrow);
    showLatest();
}

void Form1::dir1Change() {
    Drive1_->remember(Dir1_->folder());
    shared_.Form1.setMousePointer(MousePointer::Hourglass);
    shared_.List1.clear();
    shared_.List2.clear();
    shared_.List3.clear();
    shared_.Label1.setCaption("");
    shared_.List3.addItem(Dir1_->folder());
    const int subFolders = Dir1_->subFolderCount();
    for (int k = 0; k < subFolders; ++k) shared_.List3.addItem(Dir1_->subFolder(k));
    shared_.Form1.setMousePointer(MousePointer::Arrow);
    showLatest();
}

void Form1::showFailure(const std::string& description) {
    shared_.Form1.setMousePointer(MousePointer::Arrow);
    shared_.Label1.setCaption(description);
    // A sub-folder that vanished should not be offered again.
    try {
        Dir1_->reread();
    } catch (const std::exception&) {
    }
    showLatest();
}
