// The station chooser "Select a station": the phone books as one tab per
// phone-book file above a tree of folder rows (one per book) and station
// rows, with a name filter, sorting by name or last use, and the lock of the
// list while a connection is up (SIP stations with known presence stay
// selectable while no call is connected).
//
// The chooser makes and owns the program's one phone-book set. The main
// window creates one chooser at start-up and keeps it for the whole run; it
// keeps the chooser's view of the controller current through setState,
// setCallState and setRegisteredSipServer. Widgets are used on the GUI
// thread only; displayPresence and getSubscriptionNames may be called on
// the controller's thread (see there).
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QRect>
#include <QString>
#include <QTreeWidgetItem>

#include "StationProfile.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QVBoxLayout;
class phonebookIO;
struct presence;

// A station row of the chooser. Sorting by "Name" compares the upper-cased
// names; by "Last used" stations never used come last in both orders.
class myTreeWidgetItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    ~myTreeWidgetItem() override;
    bool operator<(const QTreeWidgetItem& other) const override;
};

class choosestation : public QDialog {
    Q_OBJECT
public:
    // Tree columns.
    enum Column : int { kNameColumn = 0, kMarkColumn = 1, kLastUsedColumn = 2 };
    // A station row's key: book index << kKeyShift | station index.
    static constexpr int kKeyShift = 16;
    static constexpr int kKeyIndexMask = 0xffff;
    // The controller's call state of a connected call.
    static constexpr int kCallConnected = 10;

    explicit choosestation(QWidget* parent = nullptr);
    ~choosestation() override;

    // The program's phone-book set, owned by the chooser.
    phonebookIO* phonebooks() const { return pbIO; }

    void reloadTheme(int theme);
    void retranslate();
    // Locks (zuze true) or unlocks the list.
    void setState(bool zuze);
    // True when the current row is a folder or a Locked station.
    bool testlock();
    // The station row of (book, station), null when there is none.
    QTreeWidgetItem* getItem(int book, int station);
    void setPbChooserToSelected(bool blockSignals);
    void SetSelection(int book, int station);

    // The widgets, for the main window's style sheets and for tests.
    QTreeWidget* stationList() const { return StationList; }
    QTabBar* tabBar() const { return tabs; }
    QLineEdit* filterEdit() const { return editFilter; }
    QAction* removeStationAction() const { return removeStation; }
    QAction* removePhonebookAction() const { return removePhonebook; }
    QPushButton* editButton() const { return Edit; }
    QPushButton* addButton() const { return AddNew; }
    QCheckBox* sortBox() const { return Sort; }

signals:
    void AddNewStation();
    void AddFromFile();
    void EditStation(StationProfile* station, int book, int index);
    void PhonebookFromInternet(QString address);
    void setPresenceZuzeWindow(int state);
    void hideme();

private slots:
    void InitPhoneBookList(bool forceStationreload);
    void EditPhonebookEntry(int pb, int i);
    void UpdateLastUsed(QString& time);
    // Takes the controller's presence table on any thread: the entries are
    // copied and applied on the GUI thread, so the phone books' presence
    // values are only ever written there.
    void displayPresence(presence* ps, int count);
    void on_Sort_clicked(bool checked);
    void on_sortIndicatorChanged(int column, Qt::SortOrder order);
    void on_StationList_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_StationList_itemExpanded(QTreeWidgetItem* item);
    void on_StationList_itemCollapsed(QTreeWidgetItem* item);
    void on_AddNew_clicked();
    void on_StationList_itemClicked(QTreeWidgetItem* item, int column);
    void on_StationList_itemActivated(QTreeWidgetItem* item, int column);
    void on_StationList_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_Edit_clicked();
    void on_Trashcan_clicked();
    void on_RemovePhonebook();
    void on_done_clicked();
    void on_DefaultButton_clicked();
    void on_editFilter_textEdited(const QString& text);
    void on_pushClear_clicked();
    void on_tabBarChanged(int ix);

public slots:
    // Downloads the current tab's phone book again from its address (never
    // the local book, nor an address ending ".php").
    void on_Reload_clicked();
    void NewProfile(StationProfile* sp, int presence);
    void InitStationList(bool colmautosize = true);
    // The SIP users to watch; may run on the controller's thread (it reads
    // the phone books and the registered server only).
    void getSubscriptionNames(QStringList* slp);
    // The controller's state as the chooser needs it: the server of the
    // current SIP registration (empty: none) and the call state.
    void setRegisteredSipServer(const QString& server);
    void setCallState(int state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using PresenceEntries = QList<QPair<QString, int>>;

    void buildForm();
    void setFormTexts();
    void applyPresence(const PresenceEntries& entries);
    void addStationRows(int book, QTreeWidgetItem* folder, const QString& filter);
    QString registeredSipServer();
    void toggleFolder(QTreeWidgetItem* folder);
    void chooseRow(QTreeWidgetItem* item);
    bool stationLocked(int key) const;
    // The first book kept in the current tab's file; -1 when none.
    int currentTabBook() const;
    // Asks before deleting; true on Yes.
    static bool confirmDelete(const QString& title, const QString& what);

    phonebookIO* pbIO = nullptr;
    int sortSwitch = 0;
    QIcon folderLocal;
    QIcon folderLinks;
    QIcon folderBook;
    QIcon markPin;
    QIcon markCross;
    QRect storedGeometry;
    QTabBar* tabs = nullptr;
    QMenu* deleteMenu = nullptr;
    QAction* removeStation = nullptr;
    QAction* removePhonebook = nullptr;

    // The controller's state as last told.
    bool zuzeState = false;
    int callState = 0;
    QMutex serverLock;  // guards registeredServer across threads
    QString registeredServer;

    QVBoxLayout* mainLayout = nullptr;
    QPushButton* AddNew = nullptr;
    QPushButton* Edit = nullptr;
    QPushButton* Trashcan = nullptr;
    QCheckBox* Sort = nullptr;
    QLabel* pushSearch = nullptr;
    QLineEdit* editFilter = nullptr;
    QPushButton* pushClear = nullptr;
    QTreeWidget* StationList = nullptr;
    QPushButton* done = nullptr;
};
