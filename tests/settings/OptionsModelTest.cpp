// The settings model and dialog on INI stores in a home of their own: start
// (construction), open + OK, the lists of identities and upload servers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "AesCloak.h"
#include "CZuzeLib.h"
#include "IsolatedHome.h"
#include "TestApplication.h"
#include "MachineId.h"
#include "Options.h"
#include "OptionsForm.h"
#include "PortableMode.h"
#include "inisettings.h"
#include "xplatform.h"

namespace {

// SetUp exports this id through VEXA_MACHINE_ID before it calls LoadMachineId, so that text stored
// below as a literal opens on whatever host runs the tests. If it changes, kSecretMachineForm has
// to be produced again under the new id.
const char kTestMachineId[] = "000102030405060708090a0b0c0d0e0f";
// "secret" in the machine-key form under the id above.
const char kSecretMachineForm[] = "ARpGH4OAc5EpJX==";
// Base64 that neither the key store nor the machine key opens.
const char kUnopenable[] = "Zm9yZWlnbiBjaXBoZXIgdGV4dA==";

// Widgets can only be built once a QApplication exists. SetUp calls this for that effect alone and
// drops the reference.
QApplication& app() { return vexatest::testApplication(); }

// Gives each test its own home directory, INI store and machine id. The test body returns before
// TearDown runs, so Options objects local to a test are gone before inisettings is cleared.
struct OptionsModel : testing::Test {
    vexatest::IsolatedHome home;
    // Declared after home and therefore destroyed before it: QSettings writes pending changes in
    // its destructor, and the directory it writes to must still exist then.
    std::unique_ptr<QSettings> settings;

    void SetUp() override {
        app();
        setenv("VEXA_MACHINE_ID", kTestMachineId, 1);
        // A fatal failure here skips the rest of SetUp and the test body, while TearDown still
        // runs, so TearDown must cope with a store that was never created.
        ASSERT_TRUE(LoadMachineId());
        settings = std::make_unique<QSettings>(QString::fromStdString(home.configHome()) + "/Quorvan/v4all.conf",
                                               QSettings::IniFormat);
        // The model reaches the store through this raw pointer, and the tests read the same
        // QSettings object. Values written by either side are therefore visible to the other at
        // once, without a sync.
        inisettings = settings.get();
        // This and the resave flag are globals that outlive a test; setting them here keeps the
        // outcome independent of the order in which tests run.
        USBdrive = false;
        Options::resaveIniSettings = false;
        initAesCloak();
    }
    void TearDown() override {
        // The pointer does not own the store. It is cleared while the store still exists, because
        // the fixture's members are destroyed right after TearDown.
        inisettings = nullptr;
        Options::resaveIniSettings = false;
        unsetenv("VEXA_MACHINE_ID");
        // Loads the id again now that the variable is gone, so that later tests in this process do
        // not start from the test id. The result is not checked, unlike in SetUp.
        LoadMachineId();
    }

    // Returns the raw value. A missing key gives an invalid QVariant, which reads as 0 or as an
    // empty string, so an expected 0 or "" does not prove that the key was written; tests add
    // contains() where that matters.
    QVariant stored(const char* key) { return settings->value(key); }
    // Compares by plain text, because enciphering the same value twice gives different stored
    // text.
    QString open(const char* key) { return Options::decrypt(settings->value(key).toString()); }

    // Shows the dialog and confirms it with the OK button.
    // What the main window does on hideme, then on the settings menu entry.
    void reopen(Options& o) {
        // show() on a visible widget does nothing, so the dialog must be hidden first for the next
        // show() to count as a new opening that refills the controls.
        o.hide();
        o.show();
    }
    // Sends a real click, so the button's own signal path is tested and not just the slot. No main
    // window is there to hide the dialog afterwards, so the helper does it and the next show() is
    // a fresh one.
    void openAndOK(Options& o) {
        o.show();
        QTest::mouseClick(o.form()->OK, Qt::LeftButton);
        o.hide();
    }
};

TEST_F(OptionsModel, EmptyStoreTakesTheDefaults) {
    {
        Options o;
        EXPECT_EQ(o.RTPPort, "5004");
        EXPECT_EQ(o.ThemeStyle, 1);
        // Checked before OK is pressed: construction alone already writes this key, whereas the
        // expectations after the block describe the store once OK has run.
        EXPECT_TRUE(settings->contains("Options/pbURL"));
        openAndOK(o);
    }
    EXPECT_EQ(stored("Options/RTPPort").toString(), "5004");
    EXPECT_EQ(stored("Options/RtpTimeOut").toInt(), 5);
    EXPECT_EQ(stored("Options/SipAnswerTimout").toInt(), 20);
    EXPECT_TRUE(stored("Options/ShowSipDisplayName").toBool());
    EXPECT_EQ(stored("Options/ThemeStyle").toInt(), 1);
    EXPECT_EQ(stored("Options/DisplayTheme").toInt(), 1);
    EXPECT_EQ(stored("Options/LanguageSet6").toInt(), 0);
    EXPECT_TRUE(stored("Buttons/MuteBell").toBool());
    EXPECT_EQ(stored("Options/SilenceDetectLevel").toInt(), -80);
    EXPECT_FALSE(settings->contains("Options/PoroDIntergration"));
    EXPECT_FALSE(stored("Options/DefaultRecordingFolder").toString().isEmpty());
    // No identity stored: OK stores the one template.
    EXPECT_EQ(stored("Options/SIP/NrExtraIdentities").toInt(), 1);
    // An identity is five comma-separated fields: name, server, display name, user and password.
    // The template has only its name, which leaves four bare commas.
    EXPECT_EQ(open("Options/SIP/Server0"), "new,,,,");
}

// Stores values under older keys or outside the accepted range and checks them twice: right after
// construction, where keys are moved and numbers mapped, and after OK, which must write the mapped
// values and not the original ones.
TEST_F(OptionsModel, OlderKeysAreMigratedAndValuesMapped) {
    settings->setValue("Options/DefaultUser", "alice");
    settings->setValue("Options/DefaultPassword", "pw1");
    settings->setValue("Options/pbUser", "bob");
    settings->setValue("Options/pbPassword", "pw2");
    settings->setValue("Options/LanguageSet", 42);
    settings->setValue("Options/FadeType", 7);
    settings->setValue("Options/RtpTimeOut", 2);
    settings->setValue("Options/WZT", true);
    settings->setValue("Upload/KELP", "x");
    settings->setValue("Options/PoroDIntergration", true);
    Options o;
    // The plain-text credentials must not stay behind once their enciphered counterparts, with an
    // "e" before the name, have been written.
    for (const char* key : {"Options/DefaultUser", "Options/DefaultPassword", "Options/pbUser", "Options/pbPassword",
                            "Options/WZT", "Upload/KELP"})
        EXPECT_FALSE(settings->contains(key)) << key;
    EXPECT_EQ(open("Options/eDefaultUser"), "alice");
    EXPECT_EQ(open("Options/eDefaultPassword"), "pw1");
    EXPECT_EQ(open("Options/epbUser"), "bob");
    EXPECT_EQ(open("Options/epbPassword"), "pw2");
    // Only the older LanguageSet key is present, so its 42 goes through the mapping and becomes
    // 94. The fade type 7 is cut to the upper limit 2, and the timeout 2 is raised to 5, the value
    // an empty store also yields.
    EXPECT_EQ(o.Language, 94);
    EXPECT_EQ(o.FadeType, 2);
    EXPECT_EQ(o.RtpTimeOut, 5);

    o.show();
    EXPECT_EQ(o.form()->LanguageSet->currentData().toInt(), 94);
    QTest::mouseClick(o.form()->OK, Qt::LeftButton);
    EXPECT_EQ(stored("Options/LanguageSet6").toInt(), 94);
    EXPECT_EQ(stored("Options/FadeType").toInt(), 2);
    EXPECT_EQ(stored("Options/RtpTimeOut").toInt(), 5);
    // The older language key is read but left alone: it still holds 42 while LanguageSet6 holds
    // the mapped 94.
    EXPECT_EQ(stored("Options/LanguageSet").toInt(), 42);
    EXPECT_FALSE(settings->contains("Options/PoroDIntergration"));
}

TEST_F(OptionsModel, MachineKeyCredentialsAreSavedAgainInKeyStoreForm) {
    settings->setValue("Options/eDefaultPassword", kSecretMachineForm);
    Options o;
    EXPECT_EQ(o.DefaultPassword, "secret");
    // Construction has finished the rewriting by itself, so no resave request is left pending for
    // a later step.
    EXPECT_FALSE(Options::resaveIniSettings);
    const QString now = stored("Options/eDefaultPassword").toString();
    EXPECT_NE(now, kSecretMachineForm);
    // Opens the stored text with the key store directly, without going through Options::decrypt,
    // which also accepts the machine-key form and so could not tell the two apart.
    EXPECT_EQ(platform.decryptKeyStore(now.toLatin1()), "secret");
    // Only the password was stored, yet the whole group of credential keys exists afterwards: the
    // resave writes them together, the empty ones included.
    for (const char* key : {"Upload/FTP/Password", "Upload/FTP/User", "Upload/euser", "Upload/epassword",
                            "Options/eDefaultUser", "Options/eDefaultPassword", "Options/pbURL", "Options/epbUser",
                            "Options/epbPassword", "Options/eDefaultVexaUser", "Options/eDefaultVexaPassword"})
        EXPECT_TRUE(settings->contains(key)) << key;
}

// Text that cannot be opened reads as empty in the model, and OK must not write that emptiness
// over the stored text. The keys and identities are therefore compared with their original text
// after two rounds of start and OK.
TEST_F(OptionsModel, UnopenableCredentialsAndIdentitiesAreLeftAsStored) {
    const char* keys[] = {"Options/eDefaultUser", "Options/eDefaultPassword", "Options/epbUser",
                          "Options/eDefaultVexaUser", "Upload/FTP/User", "Options/pbFixedURL"};
    for (const char* key : keys) settings->setValue(key, kUnopenable);
    // The three slots cover three cases: slot 0 has too few fields, slot 1 opens, and slot 2 has
    // five fields but a user and password that do not open. The count must stay 3 although just
    // one identity is usable.
    settings->setValue("Options/SIP/NrExtraIdentities", 3);
    settings->setValue("Options/SIP/Server0", "not,an,identity");
    // In the older form the first three fields are plain and only user and password are
    // enciphered, each on its own. The current form, used for slot 1, enciphers the whole
    // five-field string at once.
    const QString olderForm = QString("old,sip.example,Old,") + kUnopenable + "," + kUnopenable;
    settings->setValue("Options/SIP/Server2", olderForm);
    settings->setValue("Options/SIP/Server1", Options::encrypt(QString("studio,sip.example,Studio,u1,p1")));
    {
        Options o;
        EXPECT_TRUE(o.DefaultUser.isEmpty());
        openAndOK(o);
        // Another start and OK: still untouched.
    }
    {
        // Switched on, only the identity that opens is handed on.
        Options o;
        o.show();
        o.form()->extra_id_on->setChecked(true);
        QTest::mouseClick(o.form()->OK, Qt::LeftButton);
        ASSERT_EQ(o.ExtraIdentities.size(), 1);
        EXPECT_EQ(o.ExtraIdentities[0], QByteArray("studio,sip.example,Studio,u1,p1"));
    }
    for (const char* key : keys) EXPECT_EQ(stored(key).toString(), kUnopenable) << key;
    EXPECT_EQ(stored("Options/SIP/NrExtraIdentities").toInt(), 3);
    EXPECT_EQ(stored("Options/SIP/Server0").toString(), "not,an,identity");
    EXPECT_EQ(stored("Options/SIP/Server2").toString(), olderForm);
    EXPECT_EQ(open("Options/SIP/Server1"), "studio,sip.example,Studio,u1,p1");

    // Typing into the field replaces it.
    Options o;
    o.show();
    o.form()->User->clear();
    // Key events raise textEdited, which setText() does not, so this is the user's own input
    // replacing the text that could not be opened.
    QTest::keyClicks(o.form()->User, "carol");
    QTest::mouseClick(o.form()->OK, Qt::LeftButton);
    EXPECT_EQ(open("Options/eDefaultUser"), "carol");
}

TEST_F(OptionsModel, DefaultUploadServerIsKept) {
    settings->setValue("Upload/FTP/URL", "ftp://127.0.0.1/");
    settings->setValue("Upload/FTP/Directory", "in");
    settings->setValue("Upload/FTP/User", Options::encrypt(QString("ftpuser")));
    settings->setValue("Upload/FTP/Password", Options::encrypt(QString("ftppw")));
    {
        Options o;
        QString user, password;
        // Empty strings passed in are filled with the default server's opened credentials.
        o.GetFTPUploadCredentials(&user, &password);
        EXPECT_EQ(user, "ftpuser");
        EXPECT_EQ(password, "ftppw");
        QString given = Options::encrypt(QString("other"));
        // Here the caller brings enciphered text of its own, which is opened in place and not
        // replaced by the default "ftpuser". The password pointer may be null when only the user
        // is wanted.
        o.GetFTPUploadCredentials(&given, nullptr);
        EXPECT_EQ(given, "other");
        openAndOK(o);
    }
    EXPECT_EQ(stored("Upload/FTP/URL").toString(), "ftp://127.0.0.1/");
    EXPECT_EQ(stored("Upload/FTP/Directory").toString(), "in");
    EXPECT_EQ(open("Upload/FTP/User"), "ftpuser");
    EXPECT_EQ(open("Upload/FTP/Password"), "ftppw");
    // stored() would return an empty string for a missing key as well, so the presence of the key
    // is checked separately from its empty value.
    EXPECT_TRUE(settings->contains("Upload/STORY/FTPServer"));
    EXPECT_EQ(stored("Upload/STORY/FTPServer").toString(), "");
}

// The server box edits one entry at a time: leaving an entry or adding one first saves the fields
// on screen. Entry 0 is the fixed default, backed by members such as FTPURL, and the added entry
// keeps its fields in the combo box's item data.
TEST_F(OptionsModel, UploadServerEntries) {
    Options o;
    o.show();
    OptionsForm& f = *o.form();
    EXPECT_EQ(f.FTPservername->text(), "Default");
    EXPECT_FALSE(f.FTPservername->isEnabled());
    EXPECT_FALSE(f.removeServer->isEnabled());
    f.FTP_uploadURL->setText("ftp://127.0.0.1/a");
    o.on_newServer_clicked();
    EXPECT_EQ(f.servers->count(), 2);
    EXPECT_EQ(f.FTPservername->text(), "new");
    // Adding an entry first took the address typed for the default server into its member;
    // otherwise it would be lost when the fields switch to the new entry.
    EXPECT_EQ(o.FTPURL, "ftp://127.0.0.1/a");
    QTest::keyClicks(f.FTPservername, "x");
    EXPECT_EQ(f.servers->itemText(1), "newx");
    // "," cannot be typed into a server field.
    QTest::keyClicks(f.FTP_uploadDir, "a,b");
    EXPECT_EQ(f.FTP_uploadDir->text(), "ab");
    f.servers->setCurrentIndex(0);
    // Moving to entry 0 packed the fields of entry 1 into its item data: name "newx", an empty
    // address, directory "ab", then empty user and password. The comma is the separator, which is
    // why the fields refuse it.
    EXPECT_EQ(f.servers->itemData(1).toString(), "newx,,ab,,");
    QTest::mouseClick(f.OK, Qt::LeftButton);
    EXPECT_EQ(stored("Upload/FTP/URL").toString(), "ftp://127.0.0.1/a");
    // Added entries live only as long as the dialog stays open: OK stores the default server
    // without a count of others, and the next opening lists one entry again.
    EXPECT_FALSE(settings->contains("Upload/FTP/NrServers"));
    reopen(o);
    EXPECT_EQ(f.servers->count(), 1);
}

TEST_F(OptionsModel, OlderIdentitiesAreRewrittenAndAnEmptiedListIsStored) {
    settings->setValue("Options/SIP/NrExtraIdentities", 2);
    settings->setValue("Options/SIP/ExtraIDOn", 1);
    settings->setValue("Options/SIP/Server0", "one,sip1.example,One," + Options::encrypt(QString("u1")) + "," +
                                                  Options::encrypt(QString("p1")));
    settings->setValue("Options/SIP/Server1", "two,,Two," + Options::encrypt(QString("u2")) + "," +
                                                  Options::encrypt(QString("p2")));
    Options o;
    // Construction alone has turned the older form into the current one: the whole string now
    // opens in one step, with user and password in plain text inside it.
    EXPECT_EQ(open("Options/SIP/Server0"), "one,sip1.example,One,u1,p1");
    EXPECT_EQ(open("Options/SIP/Server1"), "two,,Two,u2,p2");
    EXPECT_EQ(o.ExtraIDOn, 0);  // forced off at every start
    EXPECT_TRUE(o.ExtraIdentities.isEmpty());

    o.show();
    OptionsForm& f = *o.form();
    ASSERT_EQ(f.extra_ids->count(), 2);
    EXPECT_EQ(f.extra_id_User->text(), "u1");
    // Edits survive switching; "," is refused.
    QTest::keyClicks(f.extra_id_displayname, ",X");
    f.extra_ids->setCurrentIndex(1);
    EXPECT_EQ(f.extra_id_Password->text(), "p2");
    f.extra_ids->setCurrentIndex(0);
    EXPECT_EQ(f.extra_id_displayname->text(), "OneX");

    // Switched on: only identities with a server are handed on at OK.
    f.extra_id_on->setChecked(true);
    o.on_OK_clicked();
    // "two" has an empty server field and is left out, although it stays in the list for editing.
    ASSERT_EQ(o.ExtraIdentities.size(), 1);
    EXPECT_EQ(o.ExtraIdentities[0], QByteArray("one,sip1.example,OneX,u1,p1"));

    reopen(o);
    while (f.extra_ids->count() > 0) QTest::mouseClick(f.remove_id, Qt::LeftButton);
    f.extra_id_on->setChecked(true);
    QTest::mouseClick(f.OK, Qt::LeftButton);
    // A stored count of 0 differs from a missing count: with no key at all the dialog offers the
    // "new" template, while 0 records that the user removed every identity.
    EXPECT_EQ(stored("Options/SIP/NrExtraIdentities").toInt(), 0);
    EXPECT_FALSE(settings->contains("Options/SIP/Server0"));
    // The switch was on when OK was pressed, but with no identity left it is stored as off.
    EXPECT_EQ(stored("Options/SIP/ExtraIDOn").toInt(), 0);
}

TEST_F(OptionsModel, DialogPagesAndControls) {
    struct Case {
        int displayTheme, themeStyle, bits;
        const char *theme, *style, *bitsButton;
    };
    // Display themes 7 and -1 lie outside the four choices and select the last one, and styles 2
    // and -1 both select the system style. For the bit depth the border lies between 19, shown as
    // 16 bit, and 20, shown as 24 bit.
    const Case cases[] = {{7, 2, 19, "radioTheme3", "radioSystemTheme", "check16bit"},
                          {-1, -1, 20, "radioTheme3", "radioSystemTheme", "check24bit"},
                          {2, 0, 24, "radioTheme2", "radioLightTheme", "check24bit"}};
    for (const Case& c : cases) {
        settings->setValue("Options/DisplayTheme", c.displayTheme);
        settings->setValue("Options/ThemeStyle", c.themeStyle);
        settings->setValue("Options/RecordNrBits", c.bits);
        Options o;
        o.SetUIforPlugins();
        o.show();
        QTabWidget* tabs = o.form()->tabWidget;
        ASSERT_EQ(tabs->count(), 5);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(tabs->tabText(1), "Config");
        EXPECT_EQ(tabs->tabText(2), "Recording");
        EXPECT_EQ(tabs->tabText(3), "SIP");
        EXPECT_EQ(tabs->tabText(4), "Upload");
        EXPECT_EQ(o.ixTabRecording(), 2);
        for (const char* name : {c.theme, c.style, c.bitsButton}) {
            // Looks the button up by object name, since each pass builds a new form and the table
            // can hold no pointers into it.
            auto* button = o.findChild<QRadioButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isChecked()) << name << " for " << c.displayTheme;
        }
    }
}

TEST_F(OptionsModel, EachDisplayThemeShowsItsPictureOrItsName) {
    Options o;
    o.show();
    OptionsForm& f = *o.form();
    const std::pair<QRadioButton*, const char*> themes[] = {{f.radioTheme0, "Classic Style"},
                                                            {f.radioTheme1, "Grey Style"},
                                                            {f.radioTheme2, "Gold Style"},
                                                            {f.radioTheme3, "Modern Style"}};
    for (const auto& [button, name] : themes) {
        EXPECT_EQ(button->toolTip(), name);
        // The pixmap is null when no picture could be loaded; the button must then carry its name
        // as text, or the user could not tell what it selects.
        const bool picture = !button->icon().pixmap(button->iconSize()).isNull();
        EXPECT_TRUE(picture || button->text() == name) << name << " is a blank button";
    }
}

TEST_F(OptionsModel, UncheckingFtpHidesTheServerBoxForGood) {
    Options o;
    OptionsForm& f = *o.form();
    // The dialog itself is never shown in this test. isHidden() reports a widget's own hide state
    // regardless of its parents, so showing these children first clears that state and makes the
    // later hiding observable.
    for (QWidget* w : std::initializer_list<QWidget*>{f.servers, f.newServer, f.removeServer}) w->show();
    f.FTP->setChecked(true);
    f.FTP->setChecked(false);
    EXPECT_TRUE(f.servers->isHidden());
    EXPECT_TRUE(f.newServer->isHidden());
    EXPECT_TRUE(f.removeServer->isHidden());
    // Checking the box again brings back the address field but not the three server controls.
    f.FTP->setChecked(true);
    EXPECT_TRUE(f.servers->isHidden());
    EXPECT_TRUE(f.newServer->isHidden());
    EXPECT_TRUE(f.removeServer->isHidden());
    EXPECT_FALSE(f.FTP_uploadURL->isHidden());
}

TEST_F(OptionsModel, OkWithoutChangesKeepsTheStore) {
    {
        Options o;
        // The first OK fills the empty store with defaults. Only from then on can a second start
        // and OK be expected to change nothing.
        openAndOK(o);
    }
    settings->sync();
    QMap<QString, QVariant> before;
    for (const QString& key : settings->allKeys()) before[key] = settings->value(key);
    {
        Options o;
        openAndOK(o);
    }
    for (const QString& key : settings->allKeys()) {
        // The window rectangle depends on where the window system places the dialog, so it is not
        // compared.
        if (key == "Geometry/Options") continue;
        if (key.startsWith("Options/SIP/Server") || key.contains("/e") || key.endsWith("FTP/User") ||
            key.endsWith("FTP/Password") || key.startsWith("Options/pb")) {
            // Enciphered again (fresh randomness): compare the plain text.
            EXPECT_EQ(Options::decrypt(settings->value(key).toString()),
                      Options::decrypt(before.value(key).toString()))
                << key.toStdString();
            continue;
        }
        EXPECT_EQ(settings->value(key).toString(), before.value(key).toString()) << key.toStdString();
    }
    // The loop visits the keys present now and would miss one that the second OK dropped; the
    // equal count covers that.
    EXPECT_EQ(settings->allKeys().size(), before.size());
}

// Without a stored rectangle the dialog opens centred on the main window,
// and on the screen where that would put it partly off the screen (a fresh
// main window stands at the screen's corner): never at the form's own,
// taller size.
TEST_F(OptionsModel, DefaultGeometryIsOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect parent;
        bool onParent;
    };
    // In the corner, a 530x705 dialog centred on a 320x480 window would start about 105 pixels
    // left of the screen and 112 above it, so it has to be centred on the screen. In the middle
    // case the parent's own centre is the screen's centre.
    const Case cases[] = {
        {"window in the corner", QRect(screen.topLeft(), QSize(320, 480)), false},
        {"window in the middle", QRect(QPoint(0, 0), QSize(320, 480)).translated(screen.center() - QPoint(160, 240)),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove("Geometry/Options");
        QWidget parent;
        parent.setGeometry(c.parent);
        // o is declared after its parent and so destroyed first, which takes it out of the
        // parent's child list. In the other order the parent would delete an object that lives on
        // the stack.
        Options o(&parent);
        EXPECT_NE(QGuiApplication::screenAt(o.Geometry.topLeft()), nullptr) << "restored on show, not ignored";
        EXPECT_GE(o.Geometry.top(), 20);
        // The top edge is kept at 20 or lower down. Centring 705 pixels leaves that margin from a
        // height of 745 on, since (745 - 705) / 2 = 20; on a smaller screen the full size cannot
        // be expected.
        if (c.onParent && screen.height() >= 705 + 40) {
            EXPECT_EQ(o.Geometry.size(), QSize(530, 705));
            // Centres of integer rectangles are rounded, so one pixel of difference on each axis
            // is allowed.
            EXPECT_LE((o.Geometry.center() - c.parent.center()).manhattanLength(), 2);
        }
        EXPECT_EQ(o.size(), QSize(530, 705)) << "the size it opens with";
    }
}

TEST_F(OptionsModel, GeometryTopIsKeptBelowTheScreenEdge) {
    // This rectangle spans rows 5 to 304. Moving only its top to 20 keeps the bottom at 304 and
    // shrinks the height from 300 to 285, so the window is cut and not shifted.
    settings->setValue("Geometry/Options", QRect(100, 5, 400, 300));
    Options o;
    EXPECT_EQ(o.Geometry.top(), 20);
    EXPECT_EQ(o.Geometry.bottom(), QRect(100, 5, 400, 300).bottom());
    o.show();
    EXPECT_EQ(o.geometry().top(), 20);
    EXPECT_EQ(o.geometry().bottom(), QRect(100, 5, 400, 300).bottom());
}

TEST_F(OptionsModel, ShowingTheDialogRefreshesTheControls) {
    settings->setValue("Options/SilenceDetectLevel", 30);
    settings->setValue("Options/ReturnStreamRecording", 3);
    Options o;
    reopen(o);
    OptionsForm& f = *o.form();
    // The stored 30 is replaced by -80 at start, and the field shows the level without its sign.
    EXPECT_EQ(f.editSilenceLevel->text(), "80");  // forced -80
    EXPECT_FALSE(f.checkSilenceDetect->isChecked());
    // No entry carries the value 3, so nothing is selected. OK must treat that as no choice made
    // and keep the stored 3.
    EXPECT_EQ(f.comboRecord->currentIndex(), -1);
    QTest::mouseClick(f.OK, Qt::LeftButton);
    EXPECT_EQ(stored("Options/ReturnStreamRecording").toInt(), 3);
    // A value the editor wrote meanwhile is shown.
    settings->setValue("Options/onLeavingEditor", 1);
    reopen(o);
    EXPECT_TRUE(f.checkEditorSave->isChecked());
    // OK emits the update check only when it is switched on.
    f.AutoUpdateCheck->setChecked(false);
    // Pressed before the signals are connected: it only stores the switch as off, so the recording
    // below starts from a known state.
    QTest::mouseClick(f.OK, Qt::LeftButton);
    QStringList order;
    QObject::connect(&o, &Options::CheckForUpdates, [&] { order << "check"; });
    QObject::connect(&o, &Options::NewOptions, [&] { order << "new"; });
    reopen(o);
    f.AutoUpdateCheck->setChecked(true);
    QTest::mouseClick(f.OK, Qt::LeftButton);
    reopen(o);
    QTest::mouseClick(f.OK, Qt::LeftButton);
    // Two recorded clicks give three entries. The first finds the switch turned from off to on and
    // asks for the check before announcing the options; the second finds it already on and only
    // announces.
    EXPECT_EQ(order, QStringList({"check", "new", "new"}));
}

}  // namespace

namespace {

// Visible siblings that overlap, on the widget tree below w.
void collectOverlaps(QWidget* w, QStringList& found) {
    // Collects only direct children, because geometry() is relative to the parent and only
    // siblings share a coordinate system. Separate windows are left out since their geometry is in
    // screen coordinates.
    QList<QWidget*> kids;
    for (QObject* o : w->children())
        if (auto* k = qobject_cast<QWidget*>(o); k && k->isVisible() && !k->isWindow()) kids << k;
    for (int i = 0; i < kids.size(); ++i) {
        for (int j = i + 1; j < kids.size(); ++j)
            if (kids[i]->geometry().intersects(kids[j]->geometry()) && !kids[i]->objectName().isEmpty() &&
                !kids[j]->objectName().isEmpty())
                found << kids[i]->objectName() + "/" + kids[j]->objectName();
        // Descends into widgets without an object name as well: they are skipped as overlap
        // partners, but their named children still count.
        collectOverlaps(kids[i], found);
    }
}

}  // namespace

// Each shown page at the dialog's default size: no visible controls overlap,
// and each fits its page. With VEXA_SCREENSHOT_DIR set the pages are saved
// there as PNG files for a look.
TEST_F(OptionsModel, ShownPagesLayOutCleanly) {
    Options o;
    o.SetUIforPlugins();
    o.resize(530, 705);
    o.show();
    QTabWidget* tabs = o.form()->tabWidget;
    const char* dir = getenv("VEXA_SCREENSHOT_DIR");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Lets the layout of the page just selected take effect; measured earlier, the geometries
        // could still be those from before the switch.
        QApplication::processEvents();
        QStringList overlaps;
        collectOverlaps(tabs->widget(i), overlaps);
        EXPECT_TRUE(overlaps.isEmpty()) << tabs->tabText(i).toStdString() << ": "
                                        << overlaps.join(", ").toStdString();
        if (dir) o.grab().save(QString("%1/options-%2.png").arg(dir, tabs->tabText(i)));
    }
}

TEST_F(OptionsModel, StartValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QVariant>> store;
        std::function<bool(const Options&)> holds;
    };
    // Each case lists what is stored and a condition on the members right after construction, with
    // no dialog shown and no OK. Language 42 in the older key counts only while LanguageSet6 is
    // missing, so 85 wins over it here.
    const std::vector<Case> cases = {
        {"fade type below range", {{"Options/FadeType", -3}}, [](const Options& o) { return o.FadeType == 0; }},
        {"auto load wins over auto play",
         {{"Options/AutoLoadRecording", true}, {"Options/AutoPlayFile", true}},
         [](const Options& o) { return !o.AutoPlayFile; }},
        {"auto play kept without auto load",
         {{"Options/AutoLoadRecording", false}, {"Options/AutoPlayFile", true}},
         [](const Options& o) { return o.AutoPlayFile; }},
        {"forced features",
         {{"Options/AutoAnswer", true}, {"Options/ShowClock", true}, {"Options/SIP/ExtraIDOn", 1},
          {"Options/STORY", true}},
         [](const Options& o) { return !o.AutoAnswer && !o.ShowClock && o.ExtraIDOn == 0 && !o.STORYOn; }},
        {"FTP upload switched on by the user", {{"Upload/FTP/On", true}},
         [](const Options& o) { return o.FTPOn; }},
        {"FTP upload off by default", {}, [](const Options& o) { return !o.FTPOn; }},
        {"automatic recording kept", {{"Options/AutoRecordOn", true}}, [](const Options& o) { return o.AutoRecordOn; }},
        {"newer language number kept", {{"Options/LanguageSet6", 85}, {"Options/LanguageSet", 42}},
         [](const Options& o) { return o.Language == 85; }},
        {"older language number mapped", {{"Options/LanguageSet6", 111}},
         [](const Options& o) { return o.Language == 270; }},
        {"unusable recording folder", {{"Options/DefaultRecordingFolder", "x"}},
         [](const Options& o) { return o.DefaultRecordingFolder.size() > 1 && o.DefaultRecordingFolder != "x"; }},
    };
    for (const Case& c : cases) {
        // Construction itself writes keys, so without clearing, one case's leftovers could decide
        // the next.
        settings->clear();
        for (const auto& [key, v] : c.store) settings->setValue(key, v);
        Options o;
        EXPECT_TRUE(c.holds(o)) << c.name;
    }
}

TEST_F(OptionsModel, PhonebookAddressForms) {
    settings->setValue("Options/pbURL", "https://pb.example/book.csv");
    {
        Options o;
        EXPECT_EQ(o.pbURL, "https://pb.example/book.csv");
        // The plain address was replaced by its enciphered form during construction, which is
        // recognised here by the missing "://".
        EXPECT_FALSE(stored("Options/pbURL").toString().contains("://"));
        EXPECT_EQ(open("Options/pbURL"), "https://pb.example/book.csv");
    }
    const QString encrypted = stored("Options/pbURL").toString();
    Options o;
    EXPECT_EQ(o.pbURL, "https://pb.example/book.csv");
    // Enciphering again would give different text, so identical text shows that an address already
    // in the current form is not rewritten at start.
    EXPECT_EQ(stored("Options/pbURL").toString(), encrypted);

    // Load now stores the three fields and announces the address, empty too.
    QStringList announced;
    QObject::connect(&o, &Options::NewPbURL, [&](const QString& url) { announced << url; });
    o.show();
    o.form()->pbURL->clear();
    o.form()->pbuser->setText("reader");
    QTest::mouseClick(o.form()->LoadPhonebook, Qt::LeftButton);
    // A list holding one empty string is not an empty list: the signal came exactly once and
    // carried the cleared address.
    EXPECT_EQ(announced, QStringList({""}));
    EXPECT_EQ(open("Options/epbUser"), "reader");
    EXPECT_EQ(o.pbUser, "reader");
}

TEST_F(OptionsModel, OkTakesTheControls) {
    settings->setValue("Options/Ember/Port", 0);
    Options o;
    o.show();
    OptionsForm& f = *o.form();
    f.rtpportedit->clear();
    // Above 65535, the highest port number, so OK keeps the stored 0. The 5060 entered in the
    // second round is accepted.
    f.emberport->setText("70000");
    f.radioSystemTheme->setChecked(true);
    f.radioTheme0->setChecked(true);
    f.checkAutoGrid->setChecked(true);
    // The grid switch and its column count share one key: 12 is stored while the box is checked,
    // and 0 once it is unchecked.
    f.poscolumns->setText("12");
    f.check24bit->setChecked(true);
    f.checkMono->setChecked(true);
    f.checkEditorCancel->setChecked(true);
    f.rtp_alarm->setCurrentIndex(3);
    QTest::mouseClick(f.OK, Qt::LeftButton);
    EXPECT_EQ(stored("Options/RTPPort").toString(), "5004");
    EXPECT_EQ(stored("Options/Ember/Port").toInt(), 0);
    EXPECT_EQ(stored("Options/ThemeStyle").toInt(), -1);
    EXPECT_EQ(stored("Options/DisplayTheme").toInt(), 0);
    EXPECT_EQ(stored("Options/AutoGrid").toInt(), 12);
    EXPECT_EQ(stored("Options/RecordNrBits").toInt(), 24);
    EXPECT_EQ(stored("Options/RecordNrChannels").toInt(), 1);
    EXPECT_EQ(stored("Options/onLeavingEditor").toInt(), 0);
    EXPECT_EQ(stored("Options/RtpTimeOutAlarm").toInt(), 3);
    EXPECT_FALSE(stored("Options/Ember/Name").toString().isEmpty());

    reopen(o);
    f.emberport->setText("5060");
    f.checkAutoGrid->setChecked(false);
    QTest::mouseClick(f.OK, Qt::LeftButton);
    EXPECT_EQ(stored("Options/Ember/Port").toInt(), 5060);
    EXPECT_EQ(stored("Options/AutoGrid").toInt(), 0);
}

// Covers the hand-over between the edit fields and the item data of the identity list, mainly on
// removal, when the fields on screen belong to an entry that no longer exists.
TEST_F(OptionsModel, IdentityEditing) {
    Options o;
    o.show();
    OptionsForm& f = *o.form();
    ASSERT_EQ(f.extra_ids->count(), 1);
    EXPECT_EQ(f.extra_ids->itemText(0), "new");
    f.extra_id_name->clear();
    QTest::keyClicks(f.extra_id_name, "A");
    EXPECT_EQ(f.extra_ids->itemText(0), "A");
    f.extra_id_server->setText("sipA");
    QTest::mouseClick(f.add_id, Qt::LeftButton);
    ASSERT_EQ(f.extra_ids->count(), 2);
    EXPECT_EQ(f.extra_id_name->text(), "new");
    // Adding the second entry saved the fields of the first into its item data before they were
    // reset to the template.
    EXPECT_EQ(f.extra_ids->itemData(0).toString(), "A,sipA,,,");
    f.extra_id_server->setText("sipB");
    // Removing the shown one does not write its fields into the next.
    QTest::mouseClick(f.remove_id, Qt::LeftButton);
    ASSERT_EQ(f.extra_ids->count(), 1);
    // The fields held "sipB" when their entry was removed. Saving them on the way to the remaining
    // entry would have overwritten "sipA".
    EXPECT_EQ(f.extra_id_server->text(), "sipA");
    // Removing the first of two shows the other one.
    QTest::mouseClick(f.add_id, Qt::LeftButton);
    f.extra_id_server->setText("sipC");
    // Saves "sipC" into entry 1 and makes entry 0 the one to be removed.
    f.extra_ids->setCurrentIndex(0);
    QTest::mouseClick(f.remove_id, Qt::LeftButton);
    ASSERT_EQ(f.extra_ids->count(), 1);
    EXPECT_EQ(f.extra_id_server->text(), "sipC");
    // The remaining entry moved from index 1 to 0, and the remembered index has to follow, or the
    // next save would go to the wrong entry.
    EXPECT_EQ(o.currentIdentity, 0);
}

TEST_F(OptionsModel, SmallSlots) {
    Options o;
    o.show();
    OptionsForm& f = *o.form();

    // Recording mode 4 forces stereo and hides the channel choice.
    const int mode4 = f.comboRecord->findData(4);
    f.comboRecord->setCurrentIndex(mode4);
    EXPECT_TRUE(f.checkStereo->isChecked());
    EXPECT_TRUE(f.groupChannels->isHidden());
    EXPECT_TRUE(f.checkMono->isHidden());
    f.comboRecord->setCurrentIndex(f.comboRecord->findData(0));
    EXPECT_FALSE(f.checkMono->isHidden());
    EXPECT_FALSE(f.checkAsStation->isHidden());
    // Leaving mode 4 brings the channel choice back but does not restore an earlier selection: the
    // forced stereo stays.
    EXPECT_TRUE(f.checkStereo->isChecked());

    // The two mixer connections exclude each other.
    f.checkMXlocal->setChecked(true);
    f.checkMXremote->setChecked(true);
    // setChecked() does not emit clicked, so the slot is called by hand; until then both boxes are
    // checked.
    o.on_checkMXremote_clicked();
    EXPECT_FALSE(f.checkMXlocal->isChecked());
    f.checkMXremote->setChecked(false);
    o.on_checkMXremote_clicked();
    // Switching the remote connection off does not switch the local one on, so both may be off
    // together.
    EXPECT_FALSE(f.checkMXlocal->isChecked());

    // showTab: a page out of range hides the remote-configuration group.
    o.ConfigOn = true;
    o.showTab(1, QString());
    EXPECT_EQ(f.tabWidget->currentIndex(), 1);
    EXPECT_FALSE(f.configframe->isHidden());
    EXPECT_FALSE(o.ConfigOn);
    o.showTab(-1, QString());
    EXPECT_EQ(f.tabWidget->currentIndex(), 1);
    EXPECT_TRUE(f.configframe->isHidden());
    // count() is the first index past the last page, the upper counterpart of the -1 above.
    o.showTab(f.tabWidget->count(), QString());
    EXPECT_TRUE(f.configframe->isHidden());

    // A change of language: the caption pass puts "80" into the silence
    // field; default short messages are translated, user texts stay.
    f.editSilenceLevel->setText("12");
    o.ShortMessages = {"Goal!", "mine", "To Busy"};
    o.retranslate();
    EXPECT_EQ(f.editSilenceLevel->text(), "80");
    EXPECT_EQ(o.ShortMessages, QStringList({"Goal!", "mine", "To Busy"}));
    EXPECT_EQ(f.stationsNrMax->count(), 2);
    EXPECT_EQ(f.stationsNrMax->itemData(1).toInt(), 10);

    // The ringtone chooser stays hidden with the ringtone on.
    reopen(o);
    EXPECT_TRUE(f.ringtone->isChecked());
    EXPECT_TRUE(f.ringtoneframe->isHidden());

    // Cancel changes no member and asks to be hidden.
    bool hidden = false;
    QObject::connect(&o, &Options::hideme, [&] { hidden = true; });
    f.User->setText("typed");
    QTest::mouseClick(f.Cancel, Qt::LeftButton);
    EXPECT_TRUE(hidden);
    // The typed text reached only the control, not the member. The next opening fills the field
    // from the member again, which is how the typed text disappears.
    EXPECT_TRUE(o.DefaultUser.isEmpty());
    reopen(o);
    EXPECT_TRUE(f.User->text().isEmpty());
}
