// The partner-device frames, the lookup of their control applications and
// starting them.
#include <gtest/gtest.h>

#include <QFile>
#include <QFrame>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>

#include "ControlAppLauncher.h"
#include "DesktopEntry.h"
#include "DialogFixture.h"
#include "Ui_chooseaudioio.h"
#include "chooseaudioio.h"
#include "matrixSelection.h"

namespace {

struct FrameCase {
    const char* input;
    const char* output;
    bool zyx;
    bool poro;
};

TEST(PartnerControl, TheInputDeviceDecidesWhichFrameShows) {
    const FrameCase cases[] = {
        {"ZYX 2410 USB", "Desk", true, false},
        {"\u00B5yx Studio 4", "Desk", true, false},
        {"\u00B5YX capitals", "Desk", true, false},
        {"zyx lower", "Desk", true, false},
        {"USB poro-d cable", "Desk", false, true},
        {"ZYX with PORO-D", "Desk", true, true},
        {"Desk", "USB poro-d cable", false, false},
        {"Desk", "ZYX 2410 USB", false, false},
    };
    for (const FrameCase& c : cases) {
        DialogEnvironment env({device("Desk", {2}, {2}), device(c.input == std::string("Desk") ? c.output : c.input,
                                                                {2}, {2})});
        env.settings->setValue("Audio/Input", QString::fromUtf8(c.input));
        env.settings->setValue("Audio/Output", QString::fromUtf8(c.output));
        chooseaudioio dialog;
        showAndFill(dialog);
        ASSERT_NE(dialog.ui->inputdevices->currentItem(), nullptr) << c.input;
        EXPECT_EQ(!dialog.ui->zyx_frame->isHidden(), c.zyx) << c.input << " / " << c.output;
        EXPECT_EQ(!dialog.ui->poro_frame->isHidden(), c.poro) << c.input << " / " << c.output;
    }
}

TEST(PartnerControl, NoCurrentInputShowsNoFrame) {
    DialogEnvironment env({device("ZYX 2410 USB", {2}, {2})});
    env.settings->setValue("Audio/Input", "Somewhere else");
    chooseaudioio dialog;
    showAndFill(dialog);
    EXPECT_EQ(dialog.ui->inputdevices->currentItem(), nullptr);
    EXPECT_EQ(dialog.ui->InputMatrix->currentItem(), nullptr);
    EXPECT_TRUE(dialog.ui->zyx_frame->isHidden());
    EXPECT_TRUE(dialog.ui->poro_frame->isHidden());
}

struct ExecCase {
    const char* exec;
    bool ok;
    const char* program;
    QStringList arguments;
};

TEST(PartnerControl, DesktopExecLinesSplitIntoProgramAndArguments) {
    const ExecCase cases[] = {
        {"zyxctl %U", true, "zyxctl", {"vexa"}},
        {"zyxctl", true, "zyxctl", {"vexa"}},
        {"\"/opt/Zyx Control/bin/zyx\" --mode %f", true, "/opt/Zyx Control/bin/zyx", {"--mode", "vexa"}},
        {"env FOO=1 zyx %i %c 100%%", true, "env", {"FOO=1", "zyx", "--icon", "zyx-icon", "Zyx Control", "100%", "vexa"}},
        {"zyx \"a \\\"quoted\\\" $arg\"", true, "zyx", {"a \"quoted\" $arg", "vexa"}},
        {"zyx %U %F", true, "zyx", {"vexa"}},
        {"zyx %d %D %n %N %v %m --x", true, "zyx", {"--x", "vexa"}},
        {"zyx   --a\t--b", true, "zyx", {"--a", "--b", "vexa"}},
        {"zyx \"%U\"", true, "zyx", {"%U", "vexa"}},
        {"zyx; rm -rf ~", true, "zyx;", {"rm", "-rf", "~", "vexa"}},
        {"zyx \"unclosed", false, "", {}},
        {"", false, "", {}},
        {"   ", false, "", {}},
        {"%U", false, "", {}},
    };
    for (const ExecCase& c : cases) {
        DesktopEntry entry;
        entry.name = "Zyx Control";
        entry.icon = "zyx-icon";
        entry.exec = QString::fromUtf8(c.exec);
        QString program;
        QStringList arguments;
        EXPECT_EQ(SplitDesktopExec(entry, {"vexa"}, &program, &arguments), c.ok) << c.exec;
        if (!c.ok) continue;
        EXPECT_EQ(program, c.program) << c.exec;
        EXPECT_EQ(arguments, c.arguments) << c.exec;
    }
}

struct EntryCase {
    const char* text;
    bool ok;
    const char* name;
    const char* exec;
};

TEST(PartnerControl, DesktopEntriesAreReadFromTheirGroup) {
    const EntryCase cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Zyx Control\nName[de]=Zyx Steuerung\nExec=zyx %U\n", true,
         "Zyx Control", "zyx %U"},
        {"# comment\n[Desktop Entry]\nName=A\\sB\nExec=run\\sthis\n[Desktop Action x]\nExec=other\n", true, "A B",
         "run this"},
        {"[Other]\nName=Zyx Control\nExec=zyx\n", false, "", ""},
        {"[Desktop Entry]\nType=Link\nName=Zyx Control\nURL=http://example.org\n", false, "", ""},
        {"[Desktop Entry]\nName=Zyx Control\nExec=zyx\nHidden=true\n", false, "", ""},
        {"[Desktop Entry]\nName=Zyx Control\n", false, "", ""},
        {"", false, "", ""},
    };
    for (const EntryCase& c : cases) {
        DesktopEntry entry;
        EXPECT_EQ(ParseDesktopEntry(QString::fromUtf8(c.text), &entry), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.exec, c.exec);
    }
}

void writeFile(const QString& path, const QByteArray& text, bool executable) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

TEST(PartnerControl, ApplicationsAreFoundAsExecutablesOrDesktopEntries) {
    vexatest::testApplication();
    QTemporaryDir dir;
    const QString folder = dir.path();
    ControlAppCommand command;
    EXPECT_FALSE(FindControlApp(folder, "Zyx Control", {"vexa"}, &command));

    writeFile(folder + "/Poro-D Control", "not a program", false);
    EXPECT_FALSE(FindControlApp(folder, "Poro-D Control", {"vexa"}, &command)) << "not executable";

    writeFile(folder + "/com.example.poro.desktop",
              "[Desktop Entry]\nType=Application\nName=Poro-D Control\nExec=/opt/poro/porod --from %u\n", false);
    ASSERT_TRUE(FindControlApp(folder, "Poro-D Control", {"vexa"}, &command));
    EXPECT_EQ(command.program, "/opt/poro/porod");
    EXPECT_EQ(command.arguments, QStringList({"--from", "vexa"}));

    writeFile(folder + "/Zyx Control.desktop", "[Desktop Entry]\nName=Something\nExec=zyxctl\n", false);
    ASSERT_TRUE(FindControlApp(folder, "Zyx Control", {"vexa"}, &command));
    EXPECT_EQ(command.program, "zyxctl");

    writeFile(folder + "/Zyx Control", "#!/bin/sh\n", true);
    ASSERT_TRUE(FindControlApp(folder, "Zyx Control", {"vexa"}, &command));
    EXPECT_EQ(command.program, folder + "/Zyx Control") << "an executable comes first";
    EXPECT_EQ(command.arguments, QStringList({"vexa"}));

    writeFile(folder + "/big.desktop", QByteArray(kMaxDesktopEntryBytes + 10, 'x'), false);
    DesktopEntry entry;
    EXPECT_FALSE(ReadDesktopEntry(folder + "/big.desktop", &entry));
}

// Sets XDG_DATA_HOME for one test, so the applications folder is ours.
struct DataHome {
    QTemporaryDir dir;
    QByteArray old;
    bool had;
    DataHome() : old(qgetenv("XDG_DATA_HOME")), had(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        QDir(dir.path()).mkpath("applications");
    }
    ~DataHome() {
        if (had)
            qputenv("XDG_DATA_HOME", old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString applications() const { return dir.path() + "/applications"; }
};

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(PartnerControl, TheButtonsStartTheApplicationWithoutWaitingForIt) {
    DialogEnvironment env({device("ZYX 2410 USB", {2}, {2})});
    DataHome home;
    ASSERT_EQ(UserApplicationsFolder(), home.applications());
    const QString marker = home.dir.path() + "/started.txt";
    // The application notes its arguments, then stays running for a while.
    writeFile(home.applications() + "/Zyx Control",
              QByteArray("#!/bin/sh\necho \"$@\" >> '") + marker.toLocal8Bit() + "'\nsleep 2\n", true);
    env.settings->setValue("Audio/Input", "ZYX 2410 USB");
    chooseaudioio dialog;
    showAndFill(dialog);
    ASSERT_FALSE(dialog.ui->zyx_frame->isHidden());

    QElapsedTimer clock;
    clock.start();
    dialog.ui->pushButtonZYX->click();
    dialog.ui->pushButtonZYX->click();
    EXPECT_LT(clock.elapsed(), 10000) << "the presses must not wait for the application";
    EXPECT_TRUE(dialog.findChildren<QProcess*>().isEmpty()) << "no child process is kept";
    ASSERT_TRUE(vexatest::processUntil([&] { return linesOf(marker).size() == 2; }, 20000));
    EXPECT_EQ(linesOf(marker), QStringList({"vexa", "vexa"}));

    // Not installed: nothing starts, nothing else happens and the GUI does
    // not wait for a start that never comes.
    clock.restart();
    dialog.ui->pushButtonPOROD->click();
    EXPECT_LT(clock.elapsed(), 10000) << "a missing application held the GUI";
    EXPECT_TRUE(dialog.findChildren<QProcess*>().isEmpty());
    EXPECT_FALSE(LaunchControlApp("Poro-D Control", {"vexa"}));
}

}  // namespace
