// The editor window: the form, the file, publish and transport actions with
// their menus, the texts, the leave policy, closing and showing.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "CenterBox.h"
#include "ThemedText.h"
#include "DropList.h"
#include "FileDialogs.h"
#include "Edit.h"
#include "EditorSettings.h"
#include "Envelope.h"
#include "PlaylistModel.h"
#include "WindowPosition.h"
#include "fileview.h"
#include "playlist.h"
#include "slideback.h"

namespace {

// Sizes are in pixels and the _MS entries in milliseconds. BUTTON_MIN is shared by the transport
// buttons, the overview bar and its scroll bar, which keeps the zoom row at one height.
enum : int {
    EDIT_WIDTH = 915,
    EDIT_HEIGHT = 516,
    SPLITTER_HANDLE = 10,
    LIST_MIN_WIDTH = 100,
    FILE_COLUMN_WIDTH = 200,
    BUTTON_MIN = 40,
    // The style string kTransportExtra repeats this number as text in its autoRepeatDelay
    // selector. Change both together, or the kick buttons lose their green image.
    KICK_REPEAT_DELAY_MS = 200,
    LEVEL_KNOB_PX = 36,
    SHOW_TIME_DELAY_MS = 100,
};

// The rules rely on their order: with equal weight the later one wins, so a checked button
// replaces the enabled image and a pressed button replaces the checked one.
const char* const kButtonStyle =
    "QPushButton { background: transparent; }"
    "QPushButton:enabled { border-image: url(:/pushbuttongray) 6; border-width: 6px; color: white; font: bold; }"
    "QPushButton:disabled { border-image: url(:/pushbuttonoffgray) 6; border-width: 6px; "
    "color: rgba(255,255,255,128); }"
    "QPushButton:checked { border-image: url(:/pushbuttonsel) 6; }"
    "QPushButton:pressed { border-image: url(:/pushbuttonselh) 6; }";
// The property selector picks out the kick buttons without naming them: buildForm gives just those
// two a repeat delay of 200, while the other transport buttons keep Qt's default.
const char* const kTransportExtra =
    "QPushButton[autoRepeatDelay=\"200\"]:enabled { border-image: url(:/pushbuttongreen) 6; }"
    "*:focus { border: 1px solid #f58427; }";
// The scroll bar lies over the overview bar: only its handle is drawn.
const char* const kScrollBarStyle =
    "QScrollBar:horizontal { background: transparent; border: 0; margin: 0; }"
    "QScrollBar::handle:horizontal { background: rgba(90, 90, 90, 110); min-width: 15px; margin: 12px 0; "
    "border-radius: 3px; }"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: 0; }";
// The extra space on the right leaves room for the menu arrow beside the text.
const char* const kMenuButtonStyle = "QToolButton {\n    padding-right: 10px;\n}\n";

// The shell's button images; without them the style's own icons and look.
QPushButton* transportButton(QWidget* parent, const char* name, const char* image, QStyle::StandardPixmap fallback) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setMinimumSize(BUTTON_MIN, BUTTON_MIN);
    b->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, so without this the Enter
    // key could trigger a transport button that happens to have the focus.
    b->setAutoDefault(false);
    b->setIcon(QFile::exists(image) ? QIcon(image) : QApplication::style()->standardIcon(fallback));
    return b;
}

// One image stands for the whole set. Where it is absent the callers skip the style sheet, because
// its transparent background and white text depend on the border images.
bool haveButtonImages() { return QFile::exists(":/pushbuttongray"); }

}  // namespace

// Creates the widget tree and stores the pointers that the other methods use unchecked, so it has
// to run before createActions, createMenus and retranslate. Menus, actions and nearly all visible
// texts are added by those later steps.
void Edit::buildForm() {
    resize(EDIT_WIDTH, EDIT_HEIGHT);
    setSizeGripEnabled(true);
    setCursor(Qt::ArrowCursor);
    auto* verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setSpacing(3);
    // Left and right margins stay as the style sets them; top and bottom are narrowed to 3 pixels.
    const QMargins m = verticalLayout_2->contentsMargins();
    verticalLayout_2->setContentsMargins(m.left(), 3, m.right(), 3);

    auto* controlbuttons = new QFrame(this);
    controlbuttons->setObjectName("controlbuttons");
    auto* top = new QHBoxLayout(controlbuttons);
    top->setSpacing(12);
    DoneEdit = new QToolButton(controlbuttons);
    DoneEdit->setObjectName("DoneEdit");
    // InstantPopup opens the menu on a plain press, so these buttons need no action of their own.
    // Their menus are attached in createMenus.
    auto menuButton = [controlbuttons](const char* name) {
        auto* b = new QToolButton(controlbuttons);
        b->setObjectName(name);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setStyleSheet(kMenuButtonStyle);
        return b;
    };
    toolFile = menuButton("toolFile");
    toolPublish = menuButton("toolPublish");
    toolEdit = menuButton("toolEdit");
    toolEdit->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolEdit->setAutoRaise(false);
    toolEdit->setArrowType(Qt::NoArrow);
    top->addWidget(DoneEdit);
    top->addWidget(toolFile);
    // The stretch pushes the publish and edit buttons to the right edge, while Done and File stay
    // on the left.
    top->addStretch(1);
    top->addWidget(toolPublish);
    top->addWidget(toolEdit);
    verticalLayout_2->addWidget(controlbuttons);

    Csplitter = new QSplitter(Qt::Horizontal, this);
    Csplitter->setObjectName("Csplitter");
    Csplitter->setHandleWidth(SPLITTER_HANDLE);
    // Without this a pane could be dragged shut despite its minimum width.
    Csplitter->setChildrenCollapsible(false);
    verticalLayout_2->addWidget(Csplitter, 1);

    // A widget built with the splitter as parent becomes its next pane, so creation order is
    // screen order: file list, playlist, editor. The saved splitter state holds sizes by position,
    // so reordering the panes would apply old sizes to the wrong ones.
    fileView = new QTreeView(Csplitter);
    fileView->setObjectName("fileView");
    fileView->setMinimumWidth(LIST_MIN_WIDTH);
    // The splitter reads stretch factors from its children's size policies, and this is the one
    // pane that gets a factor here.
    QSizePolicy listPolicy = fileView->sizePolicy();
    listPolicy.setHorizontalStretch(1);
    fileView->setSizePolicy(listPolicy);
    fileView->setAutoScroll(true);
    // A click on an already selected row or the platform's edit key starts renaming in place.
    // Double-click is left out because finishConstruction connects it to its own handler.
    fileView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    fileView->setDropIndicatorShown(false);
    fileView->setDragEnabled(true);
    fileView->setDragDropMode(QAbstractItemView::DragDrop);
    // Copy is the default for files, so a plain drag does not ask for the source to be removed.
    // The playlist below defaults to move, which suits reordering its rows.
    fileView->setDefaultDropAction(Qt::CopyAction);
    fileView->setSelectionMode(QAbstractItemView::SingleSelection);
    fileView->setIndentation(2);
    fileView->setSortingEnabled(true);
    fileView->setAnimated(true);

    Playlistview = new DropList(Csplitter);
    Playlistview->setObjectName("Playlistview");
    Playlistview->setMinimumWidth(LIST_MIN_WIDTH);
    Playlistview->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    Playlistview->setDragEnabled(true);
    // Drops go in between rows instead of replacing the row under the pointer.
    Playlistview->setDragDropOverwriteMode(false);
    Playlistview->setDragDropMode(QAbstractItemView::DragDrop);
    Playlistview->setDefaultDropAction(Qt::MoveAction);
    Playlistview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Playlistview->setSelectionBehavior(QAbstractItemView::SelectRows);
    Playlistview->setMovement(QListView::Snap);
    Playlistview->setResizeMode(QListView::Adjust);
    Playlistview->setSelectionRectVisible(true);

    auto* layoutWidget = new QWidget(Csplitter);
    layoutWidget->setObjectName("layoutWidget");
    auto* gridLayout_2 = new QGridLayout(layoutWidget);
    gridLayout_2->setObjectName("gridLayout_2");
    gridLayout_2->setContentsMargins(0, 0, 0, 0);

    auto* AVsplitter = new QSplitter(Qt::Vertical, layoutWidget);
    AVsplitter->setObjectName("AVsplitter");
    AVsplitter->setHandleWidth(SPLITTER_HANDLE);
    AVsplitter->setChildrenCollapsible(false);
    env = new Envelope(AVsplitter);
    env->setObjectName("env");
    env->setCursor(Qt::ArrowCursor);
    // Move events arrive even with no mouse button held down.
    env->setMouseTracking(true);
    env->setStyleSheet("border: 1px solid black;");
    gridLayout_2->addWidget(AVsplitter, 0, 0);

    auto* levelFrame = new QFrame(layoutWidget);
    levelFrame->setObjectName("frameAdjustLevel");
    levelFrame->setFrameShape(QFrame::StyledPanel);
    levelFrame->setMidLineWidth(2);
    auto* levelLayout = new QVBoxLayout(levelFrame);
    levelLayout->setSpacing(2);
    levelLayout->setContentsMargins(4, 4, 4, 4);
    levelLayout->addStretch(1);
    toolApplyLevel = new QToolButton(levelFrame);
    toolApplyLevel->setObjectName("toolApplyLevel");
    sliderAdjustLevel = new QSlider(Qt::Vertical, levelFrame);
    sliderAdjustLevel->setObjectName("sliderAdjustLevel");
    // The slider counts whole decibels, so a page step of 1 moves it by one dB, and 0 means no
    // change in level.
    sliderAdjustLevel->setRange(EDIT_LEVEL_MIN_DB, EDIT_LEVEL_MAX_DB);
    sliderAdjustLevel->setPageStep(1);
    sliderAdjustLevel->setValue(0);
    sliderAdjustLevel->setTickInterval(4);
    sliderAdjustLevel->setTickPosition(QSlider::TicksBothSides);
    sliderAdjustLevel->setMinimumSize(44, 198);
    sliderAdjustLevel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The theme prefix is a Qt search path, so the groove image may be missing. The slider then
    // keeps the style's own look; otherwise %1 becomes 36 and the knob is 36 pixels high.
    if (QFile::exists("theme:SliderGroove"))
        sliderAdjustLevel->setStyleSheet(QString("QSlider::groove:vertical { border-image:url(theme:SliderGroove); }"
                                             "QSlider::handle:vertical { border: 0; height: %1px; "
                                             "image:url(theme:SliderKnob); }")
                                         .arg(LEVEL_KNOB_PX));
    labelAdjustLevel = new QLabel(levelFrame);
    labelAdjustLevel->setObjectName("labelAdjustLevel");
    labelAdjustLevel->setTextFormat(Qt::RichText);
    labelAdjustLevel->setWordWrap(true);
    labelAdjustLevel->setAlignment(Qt::AlignCenter);
    // The label holds a link, and a label takes no keyboard focus by default; tab focus makes it
    // reachable without a mouse.
    labelAdjustLevel->setFocusPolicy(Qt::TabFocus);
    levelLayout->addWidget(toolApplyLevel, 0, Qt::AlignHCenter);
    levelLayout->addWidget(sliderAdjustLevel, 0, Qt::AlignHCenter);
    levelLayout->addWidget(labelAdjustLevel, 0, Qt::AlignHCenter);
    gridLayout_2->addWidget(levelFrame, 0, 1);

    auto* sliderframe = new QWidget(layoutWidget);
    sliderframe->setObjectName("sliderframe");
    if (haveButtonImages()) sliderframe->setStyleSheet(kButtonStyle);
    auto* zoomRow = new QHBoxLayout(sliderframe);
    zoomRow->setSpacing(0);
    ZoomOut = transportButton(sliderframe, "ZoomOut", ":/EditZoomOut", QStyle::SP_ArrowDown);
    sliderback = new slideback(sliderframe);
    sliderback->setObjectName("sliderback");
    sliderback->setMinimumHeight(BUTTON_MIN);
    auto* scrollRow = new QHBoxLayout(sliderback);
    scrollRow->setSpacing(0);
    // With no margins the scroll bar covers sliderback exactly, so its handle moves over the full
    // width of the bar drawn beneath.
    scrollRow->setContentsMargins(0, 0, 0, 0);
    envslider = new QScrollBar(Qt::Horizontal, sliderback);
    envslider->setObjectName("envslider");
    envslider->setMinimumHeight(BUTTON_MIN);
    envslider->setStyleSheet(kScrollBarStyle);
    scrollRow->addWidget(envslider);
    ZoomIn = transportButton(sliderframe, "ZoomIn", ":/EditZoomIn", QStyle::SP_ArrowUp);
    zoomRow->addWidget(ZoomOut);
    zoomRow->addWidget(sliderback, 1);
    zoomRow->addWidget(ZoomIn);
    gridLayout_2->addWidget(sliderframe, 1, 0);

    auto* counterframe = new QWidget(layoutWidget);
    counterframe->setObjectName("counterframe");
    auto* counters = new QHBoxLayout(counterframe);
    filename = new QLabel(counterframe);
    filename->setObjectName("filename");
    CursorTime = new QLabel(counterframe);
    CursorTime->setObjectName("CursorTime");
    CursorTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LengthTime = new QLabel(counterframe);
    LengthTime->setObjectName("LengthTime");
    LengthTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stretch 2:1:1 gives the file name about half the row and each time about a quarter, for
    // example 200, 100 and 100 of 400 pixels.
    counters->addWidget(filename, 2);
    counters->addWidget(CursorTime, 1);
    counters->addWidget(LengthTime, 1);
    gridLayout_2->addWidget(counterframe, 2, 0);

    auto* transportframe = new QWidget(layoutWidget);
    transportframe->setObjectName("transportframe");
    // The QString wrapper is needed because two plain character pointers cannot be joined with +.
    if (haveButtonImages()) transportframe->setStyleSheet(QString(kButtonStyle) + kTransportExtra);
    auto* gridLayout = new QGridLayout(transportframe);
    gridLayout->setObjectName("gridLayout");
    gridLayout->setSpacing(8);
    SetStart = transportButton(transportframe, "SetStart", ":/EditSetStart", QStyle::SP_MediaSkipBackward);
    KickBack = transportButton(transportframe, "KickBack", ":/EditKickBack", QStyle::SP_ArrowLeft);
    KickFwd = transportButton(transportframe, "KickFwd", ":/EditKickFwd", QStyle::SP_ArrowRight);
    SetEnd = transportButton(transportframe, "SetEnd", ":/EditSetEnd", QStyle::SP_MediaSkipForward);
    Previous = transportButton(transportframe, "Previous", ":/EditPrevious", QStyle::SP_MediaSkipBackward);
    Rew = transportButton(transportframe, "Rew", ":/EditRew", QStyle::SP_MediaSeekBackward);
    Stop = transportButton(transportframe, "Stop", ":/EditStop", QStyle::SP_MediaStop);
    Play = transportButton(transportframe, "Play", ":/EditPlay", QStyle::SP_MediaPlay);
    FFwd = transportButton(transportframe, "FFwd", ":/EditFFwd", QStyle::SP_MediaSeekForward);
    Next = transportButton(transportframe, "Next", ":/EditNext", QStyle::SP_MediaSkipForward);
    // Being checkable lets Play show the :checked image from kButtonStyle.
    Play->setCheckable(true);
    // Holding a kick button repeats its signals after the delay. The delay also feeds the style
    // sheet's property selector, which Qt does not evaluate again on its own when a property
    // changes, so set it before the window is first shown.
    for (QPushButton* kick : {KickBack, KickFwd}) {
        kick->setAutoRepeat(true);
        kick->setAutoRepeatDelay(KICK_REPEAT_DELAY_MS);
    }
    // Expanding spacers in columns 0 and 7 keep the buttons centred. Both rows share the columns,
    // so SetStart stands above Previous, the kicks above Stop and Play, and SetEnd above Next;
    // columns 2 and 5 stay empty in the first row.
    gridLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 0);
    gridLayout->addWidget(SetStart, 0, 1);
    gridLayout->addWidget(KickBack, 0, 3);
    gridLayout->addWidget(KickFwd, 0, 4);
    gridLayout->addWidget(SetEnd, 0, 6);
    gridLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 7);
    gridLayout->addWidget(Previous, 1, 1);
    gridLayout->addWidget(Rew, 1, 2);
    gridLayout->addWidget(Stop, 1, 3);
    gridLayout->addWidget(Play, 1, 4);
    gridLayout->addWidget(FFwd, 1, 5);
    gridLayout->addWidget(Next, 1, 6);
    gridLayout_2->addWidget(transportframe, 3, 0);

    QWidget* order[] = {fileView, Playlistview, SetStart, KickBack, KickFwd,           SetEnd,
                        Previous, Rew,          Stop,     Play,     FFwd,              Next,
                        toolApplyLevel, sliderAdjustLevel, labelAdjustLevel, ZoomOut, ZoomIn,
                        DoneEdit, toolFile, toolPublish, toolEdit};
    // Each call links one widget to the one before it, so 21 entries take 20 calls. All of them
    // must already exist in this window, which is why the loop comes after the whole form is
    // built.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) setTabOrder(order[i - 1], order[i]);

    // Keeps the window type bits and replaces all other hints, so the title bar has maximize and
    // close but no minimize button. Changing flags hides a window that is already showing, so this
    // belongs in construction.
    setWindowFlags((windowFlags() & Qt::WindowType_Mask) | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
}

// What follows the stacks and the actions: the window rectangle, the file
// list model, the panels' connections and the splitter's state.
void Edit::finishConstruction() {
    // Only kept here; showEvent applies it and closeWindow refreshes it.
    m_windowRect = editorsettings::geometry();
    // Must precede the column calls, since a header has no columns to size or hide until the view
    // has a model.
    initModel();
    fileView->setColumnWidth(0, FILE_COLUMN_WIDTH);
    fileView->setColumnHidden(1, true);
    fileView->setColumnHidden(2, true);
    connect(fileView, &QTreeView::clicked, this, &Edit::on_fileView_clicked);
    connect(fileView, &QTreeView::doubleClicked, this, &Edit::on_fileView_doubleClicked);
    // The editor keeps its own playlist model, set before the panel's connections.
    playlistModel = new PlaylistModel(this);
    connectPlaylistPanel();
    Playlistview->hide();
    // Works on the three panes made in buildForm. If the stored state is empty or does not fit, Qt
    // refuses it and the default sizes stay.
    Csplitter->restoreState(editorsettings::splitterState());
    // Goes last because it ends in translateMenuActions, which uses the actions and menus without
    // checking them. createActions and createMenus must therefore have run before this method.
    retranslate();
}

void Edit::saveSortOrder() {
    // Allows a call before the form exists; nothing is stored then.
    if (!fileView) return;
    // Stores the column index and the direction as a number: 1 for descending, 0 for ascending.
    editorsettings::setSort(fileView->header()->sortIndicatorSection(),
                            fileView->header()->sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0);
}

void Edit::createActions() {
    // Takes the member pointer by reference and fills it, with the window as owner. A null slot
    // leaves the action unconnected, as for ShareAction.
    auto make = [this](QAction*& action, const char* name, void (Edit::*slot)()) {
        action = new QAction(this);
        action->setObjectName(name);
        if (slot) connect(action, &QAction::triggered, this, slot);
    };
    make(OpenAction, "OpenAction", &Edit::on_OpenAction);
    make(RenameAction, "RenameAction", &Edit::on_RenameAction);
    make(AddAction, "AddAction", &Edit::on_AddAction);
    make(SaveAction, "SaveAction", &Edit::on_SaveAction);
    make(CreateplaylistAction, "CreateplaylistAction", &Edit::on_CreateplaylistAction);
    make(TrashcanAction, "TrashcanAction", &Edit::on_TrashcanAction);
    make(DoneAction, "DoneAction", &Edit::on_DoneAction);
    make(RenderAction, "RenderAction", &Edit::on_RenderAction);
    make(UploadFTPAction, "UploadFTPAction", &Edit::on_UploadFTPAction);
    make(UploadWZTAction, "UploadWZTAction", &Edit::on_UploadWZTAction);
    make(ShareAction, "ShareAction", nullptr);
    // The two upload entries stay hidden until setFTP or setWZT shows them.
    CreateplaylistAction->setVisible(false);
    UploadFTPAction->setVisible(false);
    UploadWZTAction->setVisible(false);
    // Sharing is not offered on this platform.
    ShareAction->setVisible(false);
    // With a default action the button triggers it and follows its text, tooltip and enabled
    // state. ApplyLevelAction is not created in this method before this point, so it has to exist
    // beforehand.
    DoneEdit->setDefaultAction(DoneAction);
    toolApplyLevel->setDefaultAction(ApplyLevelAction);

    // The shortcut lines below dereference the editing actions, so those must all exist once this
    // call returns.
    createTransportActions();

    FadeInAction->setShortcut(Qt::Key_F1);
    FadeOutAction->setShortcut(Qt::Key_F4);
    CutAction->setShortcut(QKeySequence::Cut);
    CopyAction->setShortcut(QKeySequence::Copy);
    InsertAction->setShortcut(QKeySequence::Paste);
    DelAction->setShortcut(QKeySequence::Delete);
    CropAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    UndoAction->setShortcut(QKeySequence::Undo);
    RedoAction->setShortcut(QKeySequence::Redo);
    // Cancel is normally Escape, which a QDialog otherwise takes as a request to close. While
    // RevertAction is enabled, its shortcut gets the key first.
    RevertAction->setShortcut(QKeySequence::Cancel);
    for (QAction* a : {FadeInAction, FadeOutAction, CutAction, CopyAction, InsertAction, DelAction, CropAction,
                       UndoAction, RedoAction, RevertAction})
        a->setShortcutVisibleInContextMenu(true);
    // The window starts with no file loaded, so actions that need one are off until this is called
    // with true.
    enableFileActions(false);
}

void Edit::createMenus() {
    // The window owns each menu, because setMenu does not take ownership. Tooltips have to be
    // switched on, since QMenu does not show those of its actions by default.
    auto menu = [this](QToolButton* button) {
        auto* m = new QMenu(this);
        m->setToolTipsVisible(true);
        m->setFont(QApplication::font());
        button->setMenu(m);
        return m;
    };
    fileMenu = menu(toolFile);
    fileMenu->addAction(OpenAction);
    fileMenu->addAction(AddAction);
    fileMenu->addSeparator();
    fileMenu->addAction(SaveAction);
    fileMenu->addSeparator();
    // This action is hidden in createActions. Menus merge neighbouring separators by default, so
    // the lines around it show as a single one.
    fileMenu->addAction(CreateplaylistAction);
    fileMenu->addSeparator();
    fileMenu->addAction(RenameAction);
    fileMenu->addAction(TrashcanAction);
    editMenu = menu(toolEdit);
    editMenu->addActions({UndoAction, RedoAction});
    editMenu->addSeparator();
    editMenu->addActions({CropAction, DelAction, CutAction, CopyAction, InsertAction});
    editMenu->addSeparator();
    editMenu->addActions({FadeInAction, FadeOutAction});
    editMenu->addSeparator();
    editMenu->addAction(RevertAction);
    publishMenu = menu(toolPublish);
    publishMenu->addActions({UploadFTPAction, UploadWZTAction});
    publishMenu->addSeparator();
    publishMenu->addActions({ShareAction, RenderAction});
    // A separator at the end of a menu is not drawn by default; it only shows once a visible entry
    // follows it.
    publishMenu->addSeparator();
}

// Covers the actions that work on the loaded file. Open and Import are left out so that a file can
// still be fetched when there is none.
void Edit::enableFileActions(bool on) {
    for (QAction* a : {RenderAction, RenameAction, SaveAction, UploadFTPAction, UploadWZTAction, TrashcanAction})
        a->setEnabled(on);
}

// Runs from retranslate and again on every show. It needs the three menus and all the actions to
// exist.
void Edit::translateMenuActions() {
    fileMenu->setTitle(tr("File ..."));
    editMenu->setTitle(tr("Edit ..."));
    publishMenu->setTitle(tr("Publish ..."));
    // The button labels are taken from the menu titles, so after retranslate has finished the
    // button reads "File ...", not the shorter text set earlier in that method.
    toolFile->setText(fileMenu->title());
    toolEdit->setText(editMenu->title());
    toolPublish->setText(publishMenu->title());
    OpenAction->setText(tr("Open"));
    RenameAction->setText(tr("Rename"));
    AddAction->setText(tr("Import"));
    SaveAction->setText(tr("Save as.."));
    CreateplaylistAction->setText(tr("Create playlist"));
    TrashcanAction->setText(tr("Delete file"));
    ApplyLevelAction->setText(tr("Accept"));
    // The tooltips made of symbols are the same in every language and skip tr. Cut and Delete
    // share one pattern, and "-> C" marks that Cut also keeps the piece which Insert puts back.
    ApplyLevelAction->setToolTip("[---]");
    FadeInAction->setText(tr("Fade In"));
    FadeInAction->setToolTip("x[/]..");
    FadeOutAction->setText(tr("Fade Out"));
    FadeOutAction->setToolTip("..[\\]x");
    CutAction->setText(tr("Cut"));
    CutAction->setToolTip("..[x].. -> C");
    CopyAction->setText(tr("Copy"));
    CopyAction->setToolTip("[..] -> C");
    InsertAction->setText(tr("Insert"));
    InsertAction->setToolTip("..|C..");
    DelAction->setText(tr("Delete"));
    DelAction->setToolTip("..[x]..");
    CropAction->setText(tr("Crop"));
    CropAction->setToolTip("x[..]x");
    RevertAction->setText(tr("Revert"));
    RevertAction->setToolTip(tr("to original file"));
    RenderAction->setText(tr("Render"));
    UploadFTPAction->setText(tr("FTP"));
    UploadWZTAction->setText("NordaMailbox");
    ShareAction->setText(tr("Share"));
    // Comes after the plain texts, so whatever it changes on these actions is not overwritten
    // here. Undo and Redo get no text in this method.
    reformEditMenu();
}

void Edit::retranslate() {
    setWindowTitle(tr("VEXA CUTTER"));
    // DoneAction is given no text in createActions or translateMenuActions, so the label is set on
    // the button itself.
    DoneEdit->setText(tr("Done"));
    toolFile->setText(tr("File"));
    toolPublish->setText(tr("Publish"));
    toolEdit->setText(tr("Edit"));
    fileView->setAccessibleName(tr("file list"));
    Playlistview->setAccessibleName(tr("file list"));
    toolApplyLevel->setText(tr("Accept"));
    sliderAdjustLevel->setToolTip(tr("Adjust level in dB"));
    sliderAdjustLevel->setAccessibleName(tr("Adjust level in dB"));
    // All three arguments are filled in by one call: %1 is the word for level, %2 the starting
    // value and %3 the link colour. A percent sign inside a translation is therefore not taken for
    // a placeholder.
    labelAdjustLevel->setText(QString("<p><a href=\"level=0\"><span style=\"text-decoration: underline; "
                                      "color:%3;\">%1</span></a></p><p>%2</p>")
                                  .arg(tr("Level"), tr("0 dB"), QLatin1String(LinkColour())));
    ZoomOut->setAccessibleName(tr("zoom less"));
    ZoomIn->setAccessibleName(tr("zoom more"));
    const std::pair<QPushButton*, const char*> names[] = {
        {Rew, "rewind"},       {Stop, "stop"},          {Play, "play"},         {FFwd, "fast forward"},
        {Next, "next"},        {KickFwd, "kick forward"}, {SetStart, "set start"}, {Previous, "previous"},
        {KickBack, "kick back"}, {SetEnd, "set end"}};
    // The buttons show only icons, so the name goes to screen readers. tr looks it up at run time,
    // so a word changed in the table needs the same key in the translation catalogue.
    for (const auto& [button, name] : names) {
        button->setText(QString());
        button->setAccessibleName(tr(name));
    }
    translateMenuActions();
}

// Only visibility changes here. Whether a shown entry can be clicked is decided separately by
// enableFileActions.
void Edit::setFTP(bool on) { UploadFTPAction->setVisible(on); }
void Edit::setWZT(bool on) { UploadWZTAction->setVisible(on); }

// Returns true when the edits are to be undone on leaving and false when they stay. An empty undo
// stack means nothing was changed, so no question is asked.
bool Edit::askCancelAtLeave() {
    if (undoStack.items.isEmpty()) return false;
    int policy = editorsettings::leavePolicy();
    if (policy == EDIT_LEAVE_ASK) {
        QMessageBox box(QMessageBox::Question, tr("Closing Editor"), tr("Save the changes on closing the Editor?"),
                        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll);
        CenterBox(&box);
        switch (box.exec()) {
            case QMessageBox::Yes: policy = EDIT_LEAVE_KEEP; break;
            // The "to all" answers are stored as the new policy, so the box no longer appears on
            // later closes. Plain Yes and No count for this close only.
            case QMessageBox::YesToAll:
                policy = EDIT_LEAVE_KEEP;
                editorsettings::setLeavePolicy(policy);
                break;
            case QMessageBox::No: policy = EDIT_LEAVE_REVERT; break;
            case QMessageBox::NoToAll:
                policy = EDIT_LEAVE_REVERT;
                editorsettings::setLeavePolicy(policy);
                break;
            // Any other result leaves the policy at ask, which is not revert, so the edits are
            // kept.
            default: break;
        }
    }
    return policy == EDIT_LEAVE_REVERT;
}

// Shared by the Done action and closeEvent. It stores the layout, stops playback and settles the
// edits, but does not hide the window; the callers do that through hideme.
void Edit::closeWindow() {
    // A maximized window would store the full screen size, so the last normal rectangle is kept
    // for the next show.
    if (!isMaximized()) {
        m_windowRect = getWindowPosition(this);
        editorsettings::setGeometry(m_windowRect);
        editorsettings::setSplitterState(Csplitter->saveState());
    }
    // Playback ends before the question box opens and before the file may be restored and
    // reloaded.
    if (m_playing) on_Stop_pressed();
    emit EditShow(-1);
    if (askCancelAtLeave()) {
        // The redo steps are dropped only if the first saved state could be restored. The file is
        // reloaded in either case, so the display matches what is on disk.
        if (undoStack.restoreFirst()) {
            redoStack.clear();
            reformEditMenu();
        }
        reloadFile();
        // Lets pending repaints and signals through while holding back clicks and keys, so the
        // user cannot start anything during closing.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else if (undoStack.items.size() >= 2) {
        undoStack.clear();
        redoStack.clear();
    }
    reformEditMenu();
}

void Edit::on_DoneAction() {
    closeWindow();
    emit hideme();
}

void Edit::closeEvent(QCloseEvent* event) {
    closeWindow();
    // A visible window refuses the close and asks through hideme to be hidden, so the object and
    // its state live on for the next show. The close is accepted only when the window is already
    // hidden.
    if (isVisible()) {
        event->ignore();
        emit hideme();
    } else {
        event->accept();
    }
}

void Edit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    translateMenuActions();
    AdjustWindowPosition(this, &m_windowRect);
    // The delay lets the window finish appearing first. Passing this as context cancels the call
    // if the window is destroyed in the meantime.
    QTimer::singleShot(SHOW_TIME_DELAY_MS, this, &Edit::Envelope_NewTime);
    m_pendingOpen = false;
    sliderAdjustLevel->setValue(0);
    // setValue emits a signal only when the value changes, so a slider already at 0 would stay
    // silent. The direct call makes the handler run on every show.
    on_sliderAdjustLevel_valueChanged(0);
    fileView->setFocus();
}

void Edit::on_CancelAction() {
    // The order matters: the file is put back first, and only then read again.
    revert();
    reloadFile();
}

// The window does not choose the file itself; whoever receives the signal does.
void Edit::on_OpenAction() { emit ChooseNewFile(); }

void Edit::on_AddAction() {
    QFileDialog dialog(this, tr("Import file"), editorsettings::musicDir(),
                       tr("All supported files (*.wav *.mp2 *.mp3 *.mus *.bwf *.lpl);;"
                          "Audio files (*.wav *.mp2 *.mp3 *.mus *.bwf);;Playlist (*.lpl)"));
    // Cancelling or selecting nothing leaves both the remembered folder and the file list as they
    // were.
    if (RunFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Remembers the folder the user ended up in, which is where the next import dialog opens.
    editorsettings::setMusicDir(dialog.directory().absolutePath());
    // Audio files and playlists leave through the same signal, so the receiver has to tell them
    // apart.
    emit importFile(dialog.selectedFiles().first());
}

void Edit::on_UploadFTPAction() {
    // A false result abandons the upload before any signal is sent; the same check guards the
    // other upload action.
    if (!testOnApplyLevel()) return;
    emit OpenFTP(m_path, 0);
}

void Edit::on_UploadWZTAction() {
    if (!testOnApplyLevel()) return;
    emit OpenWZT(m_path, 0);
}
