/*
 * Shows the stations of all phone books as a two-level tree, books above stations, and lets the
 * user pick, filter, sort, edit or remove them. The data lives in pbIO; InitPhoneBookList makes
 * one tab per phone-book file and InitStationList builds the tree for the current tab from
 * scratch, so row pointers last only until the next rebuild. A row finds its record again through
 * a number in its name column, and setState then decides what may be used while a connection is
 * up. A click hands the station to pbIO and emits hideme; adding and editing are passed on as
 * signals.
 */
#include "choosestation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "CenterBox.h"
#include "PhonebookKeys.h"
#include "StationProtocol.h"
#include "StationText.h"
#include "WindowPosition.h"
#include "inisettings.h"
#include "phonebookIO.h"
#include "presence.h"

namespace {

// The three theme: pictures are loaded again by reloadTheme. The names starting with :/ are Qt
// resources built into the program and do not follow a theme.
const char kIconLocalBook[] = "theme:Generic";
const char kIconLinksBook[] = "theme:URI";
const char kIconOtherBook[] = "theme:AddressBook";
const char kMarkPinCoded[] = ":/PinCoded";
const char kMarkCross[] = ":/Cross";
const char kStationLogo[] = ":/Logo";
const char kSearchPicture[] = ":/Search";
const char kClearPicture[] = ":/EditClear";

// A book from such an address is made by a script and is not fetched again.
const char kScriptAddressEnd[] = ".php";
// Encoder values from here on name no catalogue codec.
constexpr int kFirstNoCodec = 128;
// A tab bar is shown from this many phone-book files on.
constexpr int kTabsShownFrom = 3;
constexpr int kIconSide = 24;
constexpr int kToolSide = 32;
constexpr int kMinSectionSize = 50;
constexpr int kDefaultSectionSize = 100;
// The default window and the lowest top edge of a restored one.
const QRect kDefaultGeometry(QPoint(0, 20), QPoint(480, 600));
constexpr int kLowestTop = 20;

// The border is dropped only while the button lacks the focus, so someone moving with the Tab key
// still sees where they are.
const char kClearButtonStyle[] =
    "QPushButton { background: transparent; } QPushButton:!focus { border: none; }";

// Packs book and station index into the one integer a station row carries. Book 2, station 5 gives
// (2 << kKeyShift) | 5, from which keyBook returns 2 and keyIndex 5. This holds only while the
// index fits kKeyIndexMask; a larger one would spill into the book part.
int stationKey(int book, int index) { return (book << choosestation::kKeyShift) | index; }
int keyBook(int key) { return key >> choosestation::kKeyShift; }
int keyIndex(int key) { return key & choosestation::kKeyIndexMask; }

// Folder rows keep a plain book number in the same data role where station rows keep a packed key,
// so this test has to come before the value is decoded. A null item counts as no folder.
bool isFolder(const QTreeWidgetItem* item) { return item && !item->parent(); }

// Works without a settings object too: reads then give the fallback and storeSetting drops the
// value. A stored text that is no number reads as 0, not as the fallback.
int settingInt(const char* key, int fallback) {
    return inisettings ? inisettings->value(key, fallback).toInt() : fallback;
}

void storeSetting(const char* key, const QVariant& value) {
    if (inisettings) inisettings->setValue(key, value);
}

}  // namespace

myTreeWidgetItem::~myTreeWidgetItem() = default;

// Qt calls this for both directions and swaps the operands for a descending sort. Names compare
// without regard to case. In a column other than name and last used no row is less than another,
// so the rows count as equal.
bool myTreeWidgetItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    const int column = tree ? tree->sortColumn() : choosestation::kNameColumn;
    if (column == choosestation::kLastUsedColumn) {
        // Compares the raw time kept in the user role, not the shown text, which is formatted and
        // may even be the codec notice.
        const qint64 mine = data(column, Qt::UserRole).toLongLong();
        const qint64 theirs = other.data(column, Qt::UserRole).toLongLong();
        // Times 0, 500 and 900 come out ascending as 500, 900, 0 through the two tests below.
        // Descending needs no special case: 0 is the smallest value and already ends last, giving
        // 900, 500, 0. Two unused stations compare false both ways, so they count as equal.
        const Qt::SortOrder order = tree ? tree->header()->sortIndicatorOrder() : Qt::AscendingOrder;
        if (order == Qt::AscendingOrder) {
            // Never used (0) sorts after every used station.
            if (mine == 0) return false;
            if (theirs == 0) return true;
        }
        return mine < theirs;
    }
    if (column == choosestation::kNameColumn) return text(column).toUpper() < other.text(column).toUpper();
    return false;
}

choosestation::choosestation(QWidget* parent) : QDialog(parent) {
    // Called directly to load the folder icons once; InitStationList needs them for the first
    // tree. The argument is not used.
    reloadTheme(0);
    markPin = QIcon(QString::fromLatin1(kMarkPinCoded));
    markCross = QIcon(QString::fromLatin1(kMarkCross));

    // Created before the form, because the slots and the tree code use pbIO without testing it for
    // null. As a child of the dialog it is deleted with it.
    pbIO = new phonebookIO(this);
    // The lambda supplies the default argument of InitStationList, which a direct connection to
    // the member could not do.
    connect(pbIO, &phonebookIO::InitStationList, this, [this]() { InitStationList(); });
    connect(pbIO, &phonebookIO::InitPhoneBookList, this, &choosestation::InitPhoneBookList);
    connect(pbIO, &phonebookIO::EditPhonebookEntry, this, &choosestation::EditPhonebookEntry);
    connect(pbIO, &phonebookIO::UpdateLastUsed, this, &choosestation::UpdateLastUsed);

    buildForm();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    storedGeometry = inisettings ? inisettings->value(ChooserKeys::kChooserGeometry, kDefaultGeometry).toRect()
                                 : kDefaultGeometry;
    // setTop moves only the top edge and leaves the bottom where it is, so the window gets
    // shorter. A stored top of -10 with height 600 becomes top 20 with height 570.
    if (storedGeometry.top() < kLowestTop) storedGeometry.setTop(kLowestTop);

    removeStation = new QAction(tr("Remove Station"), this);
    removePhonebook = new QAction(tr("Remove Phonebook"), this);
    deleteMenu = new QMenu(this);
    deleteMenu->setFont(QApplication::font());
    deleteMenu->addAction(removeStation);
    deleteMenu->addSeparator();
    deleteMenu->addAction(removePhonebook);
    connect(removeStation, &QAction::triggered, this, &choosestation::on_Trashcan_clicked);
    connect(removePhonebook, &QAction::triggered, this, &choosestation::on_RemovePhonebook);
    Trashcan->setMenu(deleteMenu);

    sortSwitch = settingInt(ChooserKeys::kSort, 0);
    connect(StationList->header(), &QHeaderView::sortIndicatorChanged, this,
            &choosestation::on_sortIndicatorChanged);
    // setChecked does not emit clicked, the signal on_Sort_clicked listens to, so restoring the
    // switch neither writes the setting back nor builds a list.
    Sort->setChecked(sortSwitch != 0);
}

choosestation::~choosestation() = default;

void choosestation::buildForm() {
    setObjectName(QStringLiteral("choosestation"));
    AddNew = new QPushButton(this);
    AddNew->setObjectName(QStringLiteral("AddNew"));
    Edit = new QPushButton(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Trashcan = new QPushButton(this);
    Trashcan->setObjectName(QStringLiteral("Trashcan"));
    Sort = new QCheckBox(this);
    Sort->setObjectName(QStringLiteral("Sort"));
    pushSearch = new QLabel(this);
    pushSearch->setObjectName(QStringLiteral("pushSearch"));
    pushSearch->setFixedSize(kToolSide, kToolSide);
    pushSearch->setPixmap(QPixmap(QString::fromLatin1(kSearchPicture)).scaled(kToolSide, kToolSide, Qt::KeepAspectRatio));
    editFilter = new QLineEdit(this);
    editFilter->setObjectName(QStringLiteral("editFilter"));
    pushClear = new QPushButton(this);
    pushClear->setObjectName(QStringLiteral("pushClear"));
    pushClear->setFixedSize(kToolSide, kToolSide);
    pushClear->setFlat(true);
    pushClear->setIcon(QIcon(QString::fromLatin1(kClearPicture)));
    pushClear->setStyleSheet(QString::fromLatin1(kClearButtonStyle));
    // Push buttons in a QDialog are auto-default unless told otherwise. Turning it off here and
    // for done keeps Enter from pressing them while the focus is elsewhere.
    pushClear->setAutoDefault(false);
    StationList = new QTreeWidget(this);
    StationList->setObjectName(QStringLiteral("StationList"));
    StationList->setAlternatingRowColors(true);
    StationList->setIconSize(QSize(kIconSide, kIconSide));
    StationList->setAnimated(true);
    StationList->header()->setCascadingSectionResizes(true);
    StationList->header()->setMinimumSectionSize(kMinSectionSize);
    StationList->header()->setDefaultSectionSize(kDefaultSectionSize);
    StationList->header()->setSortIndicatorShown(false);
    StationList->setColumnCount(3);
    done = new QPushButton(this);
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(AddNew);
    top->addWidget(Edit);
    top->addWidget(Trashcan);
    auto* second = new QHBoxLayout;
    second->addWidget(Sort);
    second->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    second->addWidget(pushSearch);
    second->addWidget(editFilter);
    second->addWidget(pushClear);
    auto* bottom = new QHBoxLayout;
    bottom->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottom->addWidget(done);
    // Kept as a member because InitPhoneBookList later inserts the tab bar into it, directly above
    // the tree.
    mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(top);
    mainLayout->addLayout(second);
    mainLayout->addWidget(StationList);
    mainLayout->addLayout(bottom);

    setTabOrder(StationList, AddNew);
    setTabOrder(AddNew, Edit);
    setTabOrder(Edit, Trashcan);
    setTabOrder(Trashcan, Sort);
    setTabOrder(Sort, editFilter);
    setTabOrder(editFilter, pushClear);
    setTabOrder(pushClear, done);

    connect(AddNew, &QPushButton::clicked, this, &choosestation::on_AddNew_clicked);
    connect(Edit, &QPushButton::clicked, this, &choosestation::on_Edit_clicked);
    connect(Sort, &QCheckBox::clicked, this, &choosestation::on_Sort_clicked);
    // textEdited reports only typing. Clearing the field from code does not fire it, so callers of
    // editFilter->clear() rebuild the list themselves.
    connect(editFilter, &QLineEdit::textEdited, this, &choosestation::on_editFilter_textEdited);
    connect(pushClear, &QPushButton::clicked, this, &choosestation::on_pushClear_clicked);
    connect(done, &QPushButton::clicked, this, &choosestation::on_done_clicked);
    connect(StationList, &QTreeWidget::itemDoubleClicked, this, &choosestation::on_StationList_itemDoubleClicked);
    connect(StationList, &QTreeWidget::itemExpanded, this, &choosestation::on_StationList_itemExpanded);
    connect(StationList, &QTreeWidget::itemCollapsed, this, &choosestation::on_StationList_itemCollapsed);
    connect(StationList, &QTreeWidget::itemClicked, this, &choosestation::on_StationList_itemClicked);
    connect(StationList, &QTreeWidget::itemActivated, this, &choosestation::on_StationList_itemActivated);
    connect(StationList, &QTreeWidget::currentItemChanged, this,
            &choosestation::on_StationList_currentItemChanged);
    setFormTexts();
}

// Holds the texts that can be set at any time. The column headers and the two menu entries are set
// by showEvent, and by retranslate while the dialog is visible.
void choosestation::setFormTexts() {
    setWindowTitle(tr("Select a station"));
    AddNew->setText(tr("New ..."));
    AddNew->setAccessibleName(tr("new"));
    Edit->setText(tr("Edit"));
    Trashcan->setText(tr("Delete ..."));
    Trashcan->setAccessibleName(tr("delete"));
    Sort->setText(tr("Sort"));
    pushSearch->setAccessibleName(tr("search"));
    editFilter->setAccessibleName(tr("search"));
    pushClear->setAccessibleName(tr("clear"));
    StationList->setAccessibleName(tr("station list"));
    done->setText(tr("Done"));
}

// Replaces the stored icons only. Folders already in the tree keep their old picture until
// InitStationList builds them anew.
void choosestation::reloadTheme(int) {
    folderLocal = QIcon(QString::fromLatin1(kIconLocalBook));
    folderLinks = QIcon(QString::fromLatin1(kIconLinksBook));
    folderBook = QIcon(QString::fromLatin1(kIconOtherBook));
}

void choosestation::retranslate() {
    setFormTexts();
    // A hidden dialog needs no more than the form texts: showEvent sets the headers and menu texts
    // and rebuilds the list when it opens again.
    if (!isVisible()) return;
    StationList->setHeaderLabels({tr("Name"), QString(), tr("Last used")});
    removeStation->setText(tr("Remove Station"));
    removePhonebook->setText(tr("Remove Phonebook"));
    editFilter->clear();
    InitPhoneBookList(true);
    if (tabs) tabs->setFocus();
    else StationList->setFocus();
}

void choosestation::showEvent(QShowEvent* event) {
    StationList->setHeaderLabels({tr("Name"), QString(), tr("Last used")});
    // Leaves a maximized state first, so that the stored geometry is applied to a normal window.
    setWindowState(Qt::WindowNoState);
    AdjustWindowPosition(this, &storedGeometry);
    removeStation->setText(tr("Remove Station"));
    removePhonebook->setText(tr("Remove Phonebook"));
    // The filter is emptied before the list is built, so each opening starts with the full list
    // and not with the last search.
    editFilter->clear();
    InitPhoneBookList(true);
    if (tabs) tabs->setFocus();
    else StationList->setFocus();
    activateWindow();
    QDialog::showEvent(event);
}

void choosestation::hideEvent(QHideEvent* event) {
    // The size of a maximized window is not taken over; the last normal geometry stays stored and
    // is the one restored at the next opening.
    if (!isMaximized()) storedGeometry = getWindowPosition(this);
    storeSetting(ChooserKeys::kChooserGeometry, storedGeometry);
    QDialog::hideEvent(event);
}

// Brings the tabs in line with the loaded books. Existing tabs are reused by position, so tab j
// stands for files[j]. With forceStationreload the tree is rebuilt even if the current tab stays
// the same.
void choosestation::InitPhoneBookList(bool forceStationreload) {
    // The bar is made on first need. Until then tabs is null, which is why the other methods test
    // it.
    if (!tabs) {
        tabs = new QTabBar(this);
        tabs->setObjectName(QStringLiteral("tabBar"));
        tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tabs->setFocusPolicy(Qt::TabFocus);
        mainLayout->insertWidget(mainLayout->indexOf(StationList), tabs);
        setTabOrder(tabs, StationList);
        connect(tabs, &QTabBar::currentChanged, this, &choosestation::on_tabBarChanged);
    }

    QStringList files;
    for (int b = 0; b < pbIO->phonebookCount; ++b) {
        const PhoneBook* book = pbIO->phonebooks[b].get();
        // Several books can come from one file and share its tab: books from files A, A and B give
        // two tabs. Books without stations add none.
        if (book && book->count > 0 && !files.contains(book->fileName)) files << book->fileName;
    }

    // Remembered before the tabs change, to find out at the end whether a tab change has already
    // rebuilt the tree.
    const int before = tabs->currentIndex();
    const PhoneBook* current = (pbIO->currentBook >= 0 && pbIO->currentBook < pbIO->phonebookCount)
                                   ? pbIO->phonebooks[pbIO->currentBook].get()
                                   : nullptr;
    for (int j = 0; j < files.size(); ++j) {
        const QString& file = files[j];
        // The tab shows the name up to its first dot, so "radio.new.xml" reads "radio". The full
        // name goes into the tab data, which is what later lookups compare.
        const QString text = file.section(QLatin1Char('.'), 0, 0);
        if (j < tabs->count()) tabs->setTabText(j, text);
        else tabs->addTab(text);
        tabs->setTabData(j, file);
        if (file == QLatin1String(kLocalBookFile)) {
            // The tab bar still paints a hidden current tab's text in a
            // sliver above the bar: the hidden tab shows none.
            tabs->setTabText(j, QString());
            tabs->setTabVisible(j, false);
        } else {
            tabs->setTabVisible(j, true);
            if (current && current->fileName == file) tabs->setCurrentIndex(j);
        }
    }
    while (tabs->count() > files.size()) {
        const int last = tabs->count() - 1;
        // Moves the selection off the tab about to go, so the first tab becomes current and not
        // whichever neighbour the bar would pick.
        if (tabs->currentIndex() == last) tabs->setCurrentIndex(0);
        tabs->removeTab(last);
    }
    // The hidden local tab counts as well. The local file and one other make 2, and no bar is
    // shown; with two others there are 3 files and a bar with two visible tabs.
    tabs->setVisible(files.size() >= kTabsShownFrom);

    // If the index moved, currentChanged has already run on_tabBarChanged and the tree is fresh.
    // Only an unchanged index needs the explicit rebuild.
    if (forceStationreload && tabs->currentIndex() == before) InitStationList(true);
}

// Adds the matching stations of one book below its folder. The caller has checked that the book
// exists. An empty filter is contained in every name and so lets all stations through.
void choosestation::addStationRows(int book, QTreeWidgetItem* folder, const QString& filter) {
    PhoneBook& pb = *pbIO->phonebooks[book];
    const bool logoExists = QFile::exists(QString::fromLatin1(kStationLogo));
    for (int i = 0; i < pb.count && pb.stations[i]; ++i) {
        const StationProfile& station = *pb.stations[i];
        const QString name = StationText(station.name, sizeof station.name);
        if (!name.contains(filter, Qt::CaseInsensitive)) continue;
        auto* row = new myTreeWidgetItem(folder, QStringList{name, QString(), pb.lastUsedText[i]});
        // The key uses the index in the book, not the row position, so it still finds the right
        // record after filtering or sorting.
        row->setData(kNameColumn, Qt::UserRole, stationKey(book, i));
        const QString icon = StationText(station.streamIcon, sizeof station.streamIcon);
        if (!icon.isEmpty()) row->setIcon(kNameColumn, PhoneBook::getIcon(icon));
        else if (logoExists) row->setIcon(kNameColumn, QIcon(QString::fromLatin1(kStationLogo)));
        row->setData(kLastUsedColumn, Qt::UserRole, static_cast<qlonglong>(pb.lastUsedTime[i]));
        if (station.secureSeed[0] != '\0') row->setIcon(kMarkColumn, markPin);
        // The cast makes negative values large: an encoder of -1 becomes 255 and counts as no
        // codec. The cross shares its column with the pin mark and replaces it; the notice
        // replaces only the shown time, the sort value stays.
        if (static_cast<uint8_t>(station.encoder) >= kFirstNoCodec) {
            row->setText(kLastUsedColumn, tr("Unsupported codec"));
            row->setIcon(kMarkColumn, markCross);
        }
        // A hidden station still gets a row, so getItem finds it and it counts as a child of its
        // folder.
        if (station.hidden) row->setHidden(true);

        // Rebuilding destroyed the old selection, so the row of the current station is selected
        // again here. Its folder is opened, and remembered as open, so that the row can be seen.
        if (book == pbIO->currentBook && i == pbIO->currentIndex) {
            row->setSelected(true);
            StationList->setCurrentItem(row);
            const bool editable = StationList->isEnabled() && !station.locked;
            Edit->setEnabled(editable);
            removeStation->setEnabled(editable);
            folder->setExpanded(true);
            pb.expanded = true;
        }
    }
}

// Rebuilds the tree for the current tab and the filter text. With colmautosize the name column is
// fitted to its content; otherwise it keeps its width, so it does not jump with each typed letter.
void choosestation::InitStationList(bool colmautosize) {
    // Read before anything else, because opening folders during the fill runs
    // on_StationList_itemExpanded, which resizes this column.
    const int nameWidth = StationList->columnWidth(kNameColumn);

    QString fileFilter;
    bool filtered = false;
    if (tabs) {
        const QString tabFile = tabs->currentIndex() >= 0 ? tabs->tabData(tabs->currentIndex()).toString() : QString();
        if (!tabFile.isEmpty()) {
            fileFilter = tabFile;
            filtered = true;
        } else if (pbIO->currentBook >= 0 && pbIO->currentBook < pbIO->phonebookCount) {
            fileFilter = pbIO->phonebooks[pbIO->currentBook]->fileName;
            filtered = true;
        }
        // Without a tab's file and without a current station every book is
        // listed: there is nothing better to narrow the tree by.
    }
    removePhonebook->setEnabled(tabs && tabs->currentIndex() > 0);

    // An earlier run may have made a single folder the root of the view. The root is reset before
    // clear deletes that folder.
    StationList->setRootIndex(QModelIndex());
    StationList->clear();
    // Sorting stays off during the fill, so that rows are added in book order and are not moved
    // about one by one.
    StationList->setSortingEnabled(false);

    const QString filter = editFilter->text();
    for (int b = 0; b < pbIO->phonebookCount; ++b) {
        PhoneBook* book = pbIO->phonebooks[b].get();
        // Empty books and those marked known get no folder.
        if (!book || book->count <= 0 || book->known) continue;
        if (filtered && book->fileName != fileFilter) continue;
        auto* folder = new QTreeWidgetItem(StationList, QStringList{book->displayName});
        folder->setData(kNameColumn, Qt::UserRole, b);
        if (book->expanded) folder->setExpanded(true);
        if (b == 0) folder->setIcon(kNameColumn, folderLocal);
        else if (book->address.compare(QLatin1String(kWebLinksFile), Qt::CaseInsensitive) == 0)
            folder->setIcon(kNameColumn, folderLinks);
        else folder->setIcon(kNameColumn, folderBook);

        addStationRows(b, folder, filter);

        if (!filter.isEmpty()) {
            if (folder->childCount() > 0) {
                // Signals are blocked so that opening a folder to show search hits does not reach
                // on_StationList_itemExpanded and get stored as the user's own choice in
                // book->expanded.
                const QSignalBlocker quiet(StationList);
                folder->setExpanded(true);
            } else {
                // Deleting the item also takes it out of the tree, so books without a hit vanish
                // during a search.
                delete folder;
            }
        }
    }

    // With one book left its folder level says nothing, so the view starts inside it and shows the
    // stations directly.
    if (StationList->topLevelItemCount() == 1) StationList->setRootIndex(StationList->model()->index(0, 0));

    if (colmautosize) StationList->resizeColumnToContents(kNameColumn);
    else StationList->setColumnWidth(kNameColumn, nameWidth);
    StationList->resizeColumnToContents(kMarkColumn);
    StationList->resizeColumnToContents(kLastUsedColumn);

    if (sortSwitch) {
        const int column = settingInt(ChooserKeys::kSortColumn, kNameColumn);
        const int order = settingInt(ChooserKeys::kSortOrder, Qt::AscendingOrder);
        // The indicator is set before sorting is turned on, because setSortingEnabled(true) sorts
        // at once by the indicator's column and order.
        StationList->header()->setSortIndicator(column, order ? Qt::DescendingOrder : Qt::AscendingOrder);
        StationList->setSortingEnabled(true);
    }

    if (QTreeWidgetItem* current = StationList->currentItem()) StationList->scrollToItem(current);
    // New rows start enabled and the buttons may be out of date, so the connection state is
    // applied again after each rebuild.
    setState(zuzeState);
}

// Makes the chooser follow a station that became current elsewhere; a null profile changes
// nothing.
void choosestation::NewProfile(StationProfile* sp, int) {
    if (!sp) return;
    removeStation->setEnabled(!sp->locked);
    Edit->setEnabled(!sp->locked);
    setPbChooserToSelected(false);
    // Looked up only after the tab was switched: the switch is made with signals on and may
    // rebuild the tree, which would leave an earlier pointer dangling.
    QTreeWidgetItem* row = getItem(pbIO->currentBook, pbIO->currentIndex);
    if (row && row != StationList->currentItem()) StationList->setCurrentItem(row);
}

// Switches to the tab of the current station's file. Hidden tabs are passed over, so a station of
// the local file leaves the tab as it is. With blockSignals the tree is not rebuilt by the switch.
void choosestation::setPbChooserToSelected(bool blockSignals) {
    if (!tabs) return;
    // A blocker made with a null pointer blocks nothing, which gives the optional blocking without
    // a second branch.
    const QSignalBlocker quiet(blockSignals ? tabs : nullptr);
    if (pbIO->currentBook < 0 || pbIO->currentBook >= pbIO->phonebookCount) return;
    const QString file = pbIO->phonebooks[pbIO->currentBook]->fileName;
    for (int j = 0; j < tabs->count(); ++j)
        if (tabs->isTabVisible(j) && tabs->tabData(j).toString() == file) tabs->setCurrentIndex(j);
}

void choosestation::UpdateLastUsed(QString& time) {
    // No row exists if the station's book is on another tab or filtered out; then nothing is shown
    // now, and a later rebuild takes the text from the book.
    if (QTreeWidgetItem* row = getItem(pbIO->currentBook, pbIO->currentIndex)) row->setText(kLastUsedColumn, time);
}

void choosestation::displayPresence(presence* ps, int count) {
    if (count <= 0 || !ps) return;
    // The names are copied into entries before the queued call, since the caller's array may be
    // gone by the time it runs. Entries without a user name are left out.
    PresenceEntries entries;
    for (int i = 0; i < count; ++i)
        if (ps[i].watchedUser && ps[i].watchedUser[0] != '\0')
            entries.append({QString::fromUtf8(ps[i].watchedUser), static_cast<int>(ps[i].watchedStatus)});
    if (entries.isEmpty()) return;
    // Queued, so applyPresence runs in the thread of this dialog, whichever thread reported the
    // status. If the dialog is destroyed first, the pending call is dropped.
    QMetaObject::invokeMethod(this, [this, entries]() { applyPresence(entries); }, Qt::QueuedConnection);
}

void choosestation::applyPresence(const PresenceEntries& entries) {
    if (!pbIO->presenceOn) return;
    const QString server = registeredSipServer();
    for (const auto& entry : entries) {
        for (int b = 0; b < pbIO->phonebookCount; ++b) {
            // One address may match stations in several books, so all books are asked. The signal
            // is emitted only for a match that is the current station.
            const QList<int> matched =
                pbIO->phonebooks[b]->setPresenceFromSIPDestination(entry.first, server, entry.second);
            for (int index : matched)
                if (b == pbIO->currentBook && index == pbIO->currentIndex) emit setPresenceZuzeWindow(entry.second);
        }
    }
}

void choosestation::getSubscriptionNames(QStringList* slp) {
    if (!slp) return;
    pbIO->getSubscriptionsList(slp, registeredSipServer());
}

void choosestation::setRegisteredSipServer(const QString& server) {
    // The lock lets the server name be set and read from different threads. registeredSipServer
    // returns a copy taken under the lock, so no caller holds a reference to the shared string.
    QMutexLocker hold(&serverLock);
    registeredServer = server;
}

QString choosestation::registeredSipServer() {
    QMutexLocker hold(&serverLock);
    return registeredServer;
}

// Only stores the value; the rows follow at the next setState.
void choosestation::setCallState(int state) { callState = state; }

// Applies the connection state to tree and buttons; zuze true means the restricted state. It runs
// after every rebuild as well as on a change, so it must give the same result when repeated.
void choosestation::setState(bool zuze) {
    zuzeState = zuze;
    const bool presenceApplies = pbIO->presenceOn && StationProtocolIsSip(pbIO->currentProfile.protocol);
    // Calls visit for each station row whose key still points into a loaded book. Folders are
    // skipped, since their number is a book and not a key.
    const auto eachStation = [this](const auto& visit) {
        for (QTreeWidgetItemIterator it(StationList); *it; ++it) {
            if (isFolder(*it)) continue;
            const int key = (*it)->data(kNameColumn, Qt::UserRole).toInt();
            const int b = keyBook(key);
            const int i = keyIndex(key);
            if (b < 0 || b >= pbIO->phonebookCount || i >= pbIO->phonebooks[b]->count) continue;
            visit(*it, *pbIO->phonebooks[b], i);
        }
    };
    if (zuze) {
        // While no call is connected, the tree stays usable for a SIP station with presence on,
        // but only rows of SIP stations that have a presence value can be chosen. In all other
        // cases the whole tree is off.
        if (presenceApplies && callState != kCallConnected) {
            StationList->setEnabled(true);
            eachStation([](QTreeWidgetItem* row, PhoneBook& pb, int i) {
                const bool watched =
                    StationProtocolIsSip(pb.stations[i]->protocol) && pb.presenceValue[i] != kPresenceNone;
                row->setDisabled(!watched);
            });
        } else {
            StationList->setEnabled(false);
        }
        Sort->setEnabled(false);
        Edit->setEnabled(false);
        removeStation->setEnabled(false);
        // Removing a book could take the station of the running connection.
        removePhonebook->setEnabled(false);
    } else {
        StationList->setEnabled(true);
        if (presenceApplies) {
            eachStation([](QTreeWidgetItem* row, PhoneBook& pb, int i) {
                row->setDisabled(false);
                // Only values from 0 up are reset; negative ones are left as they are.
                if (StationProtocolIsSip(pb.stations[i]->protocol) && pb.presenceValue[i] >= 0)
                    pb.presenceValue[i] = 0;
            });
        }
        Sort->setEnabled(true);
        const bool locked = testlock();
        Edit->setEnabled(!locked);
        removeStation->setEnabled(!locked);
        removePhonebook->setEnabled(tabs && tabs->currentIndex() > 0);
    }
    AddNew->setEnabled(!zuze);
}

// A key that points outside the loaded books counts as not locked, so callers needing a valid
// station must check the range themselves.
bool choosestation::stationLocked(int key) const {
    const int b = keyBook(key);
    const int i = keyIndex(key);
    if (b < 0 || b >= pbIO->phonebookCount || i >= pbIO->phonebooks[b]->count) return false;
    return pbIO->phonebooks[b]->stations[i]->locked != 0;
}

// Judges the current row. A folder counts as locked, which turns Edit off for it; without a
// current row the answer is false.
bool choosestation::testlock() {
    QTreeWidgetItem* row = StationList->currentItem();
    if (!row) return false;
    if (isFolder(row)) return true;
    return stationLocked(row->data(kNameColumn, Qt::UserRole).toInt());
}

// Finds a row by comparing keys, so it also works when the rows are sorted. The result is null for
// a station not in the present tree, and a found pointer is valid only until the next
// InitStationList.
QTreeWidgetItem* choosestation::getItem(int book, int station) {
    if (book < 0 || station < 0) return nullptr;
    const int key = stationKey(book, station);
    for (int f = 0; f < StationList->topLevelItemCount(); ++f) {
        QTreeWidgetItem* folder = StationList->topLevelItem(f);
        for (int c = 0; c < folder->childCount(); ++c)
            if (folder->child(c)->data(kNameColumn, Qt::UserRole).toInt() == key) return folder->child(c);
    }
    return nullptr;
}

void choosestation::SetSelection(int book, int station) {
    if (QTreeWidgetItem* row = getItem(book, station)) row->setSelected(true);
}

void choosestation::on_Sort_clicked(bool checked) {
    sortSwitch = checked ? 1 : 0;
    storeSetting(ChooserKeys::kSort, sortSwitch);
    // Turning sorting off needs a full rebuild too: the book order is not kept in the sorted rows
    // and comes back only by filling the tree again.
    InitStationList(false);
}

void choosestation::on_sortIndicatorChanged(int, Qt::SortOrder) {
    storeSetting(ChooserKeys::kSortColumn, StationList->sortColumn());
    storeSetting(ChooserKeys::kSortOrder, static_cast<int>(StationList->header()->sortIndicatorOrder()));
}

void choosestation::chooseRow(QTreeWidgetItem* item) {
    // The key is read first and item is not used after NewSelection, because a rebuild started by
    // a pbIO signal would delete the row.
    const int key = item->data(kNameColumn, Qt::UserRole).toInt();
    pbIO->NewSelection(keyBook(key), keyIndex(key));
    emit hideme();
}

void choosestation::toggleFolder(QTreeWidgetItem* folder) {
    const int b = folder->data(kNameColumn, Qt::UserRole).toInt();
    if (b < 0 || b >= pbIO->phonebookCount) return;
    PhoneBook& pb = *pbIO->phonebooks[b];
    // The flag in the book is flipped and the view follows it, so the folder keeps its state when
    // the tree is rebuilt.
    pb.expanded = !pb.expanded;
    folder->setExpanded(pb.expanded);
}

void choosestation::on_StationList_itemClicked(QTreeWidgetItem* item, int) {
    // Rows disabled by setState must not change the station during a connection.
    if (!item || item->isDisabled()) return;
    if (isFolder(item)) {
        Edit->setEnabled(false);
        toggleFolder(item);
        // Every book except number 0, the local one, may be removed through its folder.
        removeStation->setEnabled(item->data(kNameColumn, Qt::UserRole).toInt() != 0);
        return;
    }
    const bool locked = stationLocked(item->data(kNameColumn, Qt::UserRole).toInt());
    Edit->setEnabled(!locked);
    removeStation->setEnabled(!locked);
    chooseRow(item);
}

void choosestation::on_StationList_itemDoubleClicked(QTreeWidgetItem* item, int) {
    if (!item || item->isDisabled() || isFolder(item)) return;
    chooseRow(item);
}

void choosestation::on_StationList_itemExpanded(QTreeWidgetItem* item) {
    StationList->resizeColumnToContents(kNameColumn);
    StationList->resizeColumnToContents(kMarkColumn);
    const int b = item ? item->data(kNameColumn, Qt::UserRole).toInt() : -1;
    // Also records folders opened with the arrow or the keyboard, so the next rebuild opens them
    // again.
    if (b >= 0 && b < pbIO->phonebookCount) pbIO->phonebooks[b]->expanded = true;
}

void choosestation::on_StationList_itemCollapsed(QTreeWidgetItem* item) {
    StationList->resizeColumnToContents(kNameColumn);
    StationList->resizeColumnToContents(kMarkColumn);
    const int b = item ? item->data(kNameColumn, Qt::UserRole).toInt() : -1;
    if (b >= 0 && b < pbIO->phonebookCount) pbIO->phonebooks[b]->expanded = false;
}

void choosestation::on_StationList_itemActivated(QTreeWidgetItem*, int) {}

void choosestation::on_StationList_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
    // Edit and Remove follow the row moved to with the keys (a click
    // chooses the station and closes the chooser); while a connection is
    // up they stay off.
    if (!current || zuzeState || !StationList->isEnabled()) return;
    const bool locked = testlock();
    Edit->setEnabled(!locked);
    removeStation->setEnabled(isFolder(current) ? current->data(kNameColumn, Qt::UserRole).toInt() != 0 : !locked);
}

void choosestation::on_AddNew_clicked() { emit AddNewStation(); }

void choosestation::on_Edit_clicked() {
    QTreeWidgetItem* row = StationList->currentItem();
    if (!row) return;
    const int value = row->data(kNameColumn, Qt::UserRole).toInt();
    if (isFolder(row)) {
        if (value < 0 || value >= pbIO->phonebookCount) return;
        const QString& address = pbIO->phonebooks[value]->address;
        // For a folder only a book with a web address can be edited; "http" covers https as well.
        // Other folders do nothing.
        if (address.startsWith(QLatin1String("http"))) emit PhonebookFromInternet(address);
        return;
    }
    EditPhonebookEntry(keyBook(value), keyIndex(value));
}

// Also reached by a signal from pbIO, so it checks the range itself and does not rely on the Edit
// button being off for locked stations. The pointer sent on still belongs to the book.
void choosestation::EditPhonebookEntry(int pb, int i) {
    if (pb < 0 || pb >= pbIO->phonebookCount || i < 0 || i >= pbIO->phonebooks[pb]->count) return;
    StationProfile* station = pbIO->phonebooks[pb]->stations[i].get();
    if (!station->locked) emit EditStation(station, pb, i);
}

bool choosestation::confirmDelete(const QString& title, const QString& what) {
    QMessageBox box(QMessageBox::Warning, title, tr("Removing \"%1\",\nAre you sure ?").arg(what),
                    QMessageBox::Yes | QMessageBox::No);
    CenterBox(&box);
    // Anything but Yes, such as closing the box, means the item is kept.
    return box.exec() == QMessageBox::Yes;
}

void choosestation::on_Trashcan_clicked() {
    QTreeWidgetItem* row = StationList->currentItem();
    if (!row) return;
    // Number and kind are read before the question is asked: exec runs an event loop in which the
    // tree may be rebuilt, and row would then point to a deleted item.
    const int value = row->data(kNameColumn, Qt::UserRole).toInt();
    const bool folder = isFolder(row);
    if (!confirmDelete(tr("Delete Station"), row->text(kNameColumn))) return;
    if (folder) {
        pbIO->RemovePhonebook(value);
        InitPhoneBookList(false);
    } else {
        pbIO->RemovePhonebookEntry(keyBook(value), keyIndex(value));
        InitStationList(true);
    }
}

// Returns the first book that came from the current tab's file, or -1 without one. Callers refuse
// 0 as well, which keeps the local book from being removed or reloaded.
int choosestation::currentTabBook() const {
    if (!tabs || tabs->currentIndex() < 0) return -1;
    const QString file = tabs->tabData(tabs->currentIndex()).toString();
    for (int b = 0; b < pbIO->phonebookCount; ++b)
        if (pbIO->phonebooks[b]->fileName == file) return b;
    return -1;
}

void choosestation::on_RemovePhonebook() {
    const int b = currentTabBook();
    if (b <= 0) return;
    if (!confirmDelete(tr("Delete Phonebook"), pbIO->phonebooks[b]->fileName)) return;
    pbIO->RemovePhonebook(b);
    InitPhoneBookList(true);
}

void choosestation::on_Reload_clicked() {
    const int b = currentTabBook();
    if (b <= 0) return;
    // A copy, not a reference, because AddPhonebookFrom works on the same set of books this
    // address is stored in.
    const QString address = pbIO->phonebooks[b]->address;
    if (address.isEmpty() || address.endsWith(QLatin1String(kScriptAddressEnd))) return;
    pbIO->AddPhonebookFrom(address);
}

void choosestation::on_done_clicked() { emit hideme(); }

void choosestation::on_DefaultButton_clicked() {
    QTreeWidgetItem* row = StationList->currentItem();
    if (!row) return;
    if (isFolder(row)) toggleFolder(row);
    else emit hideme();
}

void choosestation::on_editFilter_textEdited(const QString&) { InitStationList(false); }

void choosestation::on_pushClear_clicked() {
    if (editFilter->text().isEmpty()) return;
    // clear does not emit textEdited, so the list is rebuilt by hand in the next step. The focus
    // then returns to the field for a new search.
    editFilter->clear();
    InitStationList(false);
    editFilter->setFocus();
}

// Another tab means other station names, so the name column is fitted anew and does not keep its
// width as it does while filtering.
void choosestation::on_tabBarChanged(int) { InitStationList(true); }
