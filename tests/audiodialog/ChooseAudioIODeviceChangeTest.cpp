// Device changes: while the dialog is hidden a vanished choice is reported
// in one box; while it is shown the lists are refilled once.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "AudioDeviceNotifications.h"
#include "DialogFixture.h"
#include "Ui_chooseaudioio.h"
#include "chooseaudioio.h"

namespace {

const QString kInputGone = QStringLiteral("Your currently selected audio input is not present: ");
const QString kOutputGone = QStringLiteral("\nYour currently selected audio output is not present: ");

// Watches for message boxes, records them and closes each after `keepOpenMs`.
struct BoxWatcher {
    QStringList texts;
    QStringList titles;
    int buttons = -1;
    bool critical = false;
    int keepOpenMs = 0;
    std::function<void()> whileOpen;
    QTimer poll;
    QMessageBox* open = nullptr;
    QElapsedTimer openFor;

    BoxWatcher() {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] { check(); });
        poll.start();
    }
    void check() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box != open) {
            open = box;
            openFor.start();
            texts.append(box->text());
            titles.append(box->windowTitle());
            buttons = box->buttons().size();
            critical = box->icon() == QMessageBox::Critical;
            if (whileOpen) whileOpen();
        }
        if (open && openFor.elapsed() >= keepOpenMs) {
            open->done(0);
            open = nullptr;
        }
    }
};

std::vector<VirtualDeviceConfig> devices() {
    return {device("Desk", {2}, {2}), device("USB Mic", {2}, {}), device("USB Phones", {}, {2})};
}

// Plugs a device in or out and waits until the notice has been delivered.
void waitForNotices(DialogEnvironment& env, int before, int count = 1) {
    ASSERT_TRUE(vexatest::processUntil([&] { return env.backend->notificationCount() >= before + count; }));
}

TEST(ChooseAudioIODeviceChange, UnpluggingTheChosenInputWhileHiddenShowsOneBox) {
    DialogEnvironment env(devices());
    env.settings->setValue("Audio/Input", "USB Mic");
    env.settings->setValue("Audio/Output", "Desk");
    chooseaudioio dialog;
    BoxWatcher boxes;
    // One plug often brings several notices; the unplugging comes last.
    dialog.notifier->StateChanged();
    dialog.notifier->StateChanged();
    const int before = env.backend->notificationCount();
    ASSERT_EQ(env.backend->removeDevice("USB Mic"), AUDIO_OK);
    waitForNotices(env, before);
    ASSERT_TRUE(vexatest::processUntil([&] { return !boxes.texts.isEmpty(); }));
    vexatest::processFor(1500);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts.first(), kInputGone + "USB Mic");
    EXPECT_EQ(boxes.titles.first(), "Error");
    EXPECT_EQ(boxes.buttons, 1) << "the box gets its OK button";
    EXPECT_TRUE(boxes.critical);
    EXPECT_EQ(env.controller.Input.name, "USB Mic") << "the selection stays";
    EXPECT_EQ(env.settings->value("Audio/Input").toString(), "USB Mic");
}

TEST(ChooseAudioIODeviceChange, BothDevicesGoneShowBothLinesInOneBox) {
    DialogEnvironment env(devices());
    env.settings->setValue("Audio/Input", "USB Mic");
    env.settings->setValue("Audio/Output", "USB Phones");
    chooseaudioio dialog;
    BoxWatcher boxes;
    // Both go at once, with one notice.
    VirtualAudioConfig remaining;
    remaining.stepped = true;
    remaining.devices = {device("Desk", {2}, {2})};
    ASSERT_EQ(env.backend->configure(remaining), AUDIO_OK);
    dialog.notifier->StateChanged();
    ASSERT_TRUE(vexatest::processUntil([&] { return !boxes.texts.isEmpty(); }));
    vexatest::processFor(1500);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts.first(), kInputGone + "USB Mic" + kOutputGone + "USB Phones");
}

TEST(ChooseAudioIODeviceChange, OneBoxAtATimeAndNoRepeatOfTheSameNews) {
    DialogEnvironment env(devices());
    env.settings->setValue("Audio/Input", "USB Mic");
    env.settings->setValue("Audio/Output", "USB Phones");
    chooseaudioio dialog;
    BoxWatcher boxes;
    boxes.keepOpenMs = 1500;
    // More changes arrive while the box is open; the output is still there.
    boxes.whileOpen = [&] {
        dialog.notifier->StateChanged();
        dialog.notifier->StateChanged();
    };
    ASSERT_EQ(env.backend->removeDevice("USB Mic"), AUDIO_OK);
    ASSERT_TRUE(vexatest::processUntil([&] { return !boxes.texts.isEmpty(); }));
    ASSERT_TRUE(vexatest::processUntil([&] { return boxes.open == nullptr; }));
    vexatest::processFor(1500);
    ASSERT_EQ(boxes.texts.size(), 1);

    // A change during the box that is news is told after it.
    boxes.whileOpen = [&] { env.backend->removeDevice("USB Phones"); };
    boxes.keepOpenMs = 1200;
    dialog.notifier->StateChanged();
    ASSERT_TRUE(vexatest::processUntil([&] { return boxes.texts.size() == 2; }));
    ASSERT_TRUE(vexatest::processUntil([&] { return boxes.texts.size() == 3; }));
    EXPECT_EQ(boxes.texts.at(2), kInputGone + "USB Mic" + kOutputGone + "USB Phones");
    boxes.whileOpen = nullptr;
    vexatest::processFor(1500);
    EXPECT_EQ(boxes.texts.size(), 3);
}

TEST(ChooseAudioIODeviceChange, SystemDefaultIsNeverMissing) {
    DialogEnvironment env(devices());
    chooseaudioio dialog;
    BoxWatcher boxes;
    const int before = env.backend->notificationCount();
    ASSERT_EQ(env.backend->removeDevice("Desk"), AUDIO_OK);
    ASSERT_EQ(env.backend->removeDevice("USB Mic"), AUDIO_OK);
    waitForNotices(env, before, 2);
    vexatest::processFor(1500);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(ChooseAudioIODeviceChange, ALongDeviceNameIsFoundByItsFullName) {
    const std::string longName = "Studio Interface With A Very Long Product Name That Goes On And On (USB 2.0)";
    ASSERT_GT(longName.size(), 64u);
    DialogEnvironment env({device(longName, {2}, {2}), device("Spare", {2}, {2})});
    env.settings->setValue("Audio/Input", QString::fromStdString(longName));
    env.settings->setValue("Audio/Output", QString::fromStdString(longName));
    chooseaudioio dialog;
    BoxWatcher boxes;
    const int before = env.backend->notificationCount();
    ASSERT_EQ(env.backend->removeDevice("Spare"), AUDIO_OK);
    waitForNotices(env, before);
    vexatest::processFor(1500);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(ChooseAudioIODeviceChange, AnUnreadableDeviceListSaysNothing) {
    DialogEnvironment env(devices());
    env.settings->setValue("Audio/Input", "USB Mic");
    chooseaudioio dialog;
    BoxWatcher boxes;
    env.backend->injectFault(VirtualFault::DeviceList);
    dialog.notifier->StateChanged();
    vexatest::processFor(1500);
    EXPECT_TRUE(boxes.texts.isEmpty());
    env.backend->clearFaults();
}

TEST(ChooseAudioIODeviceChange, WhileShownTheListsAreRefilledOnceAfterTheLastChange) {
    DialogEnvironment env(devices());
    env.settings->setValue("Audio/Input", "USB Mic");
    chooseaudioio dialog;
    BoxWatcher boxes;
    showAndFill(dialog);
    const int before = env.backend->notificationCount();
    ASSERT_EQ(env.backend->addDevice(device("New Interface", {2}, {2})), AUDIO_OK);
    ASSERT_EQ(env.backend->removeDevice("USB Mic"), AUDIO_OK);
    waitForNotices(env, before, 2);
    ASSERT_TRUE(vexatest::processUntil([&] {
        return !dialog.updateTimer->isActive() && treeItem(dialog.ui->inputdevices, "New Interface") &&
               !treeItem(dialog.ui->inputdevices, "USB Mic");
    }));
    EXPECT_FALSE(dialog.ui->OK->isEnabled()) << "the chosen input has gone";

    // Several notices in a row give one refill, 500 ms after the last.
    int refills = 0;
    QObject::connect(dialog.ui->inputdevices->model(), &QAbstractItemModel::modelReset, [&] { ++refills; });
    dialog.DeviceChanged(nullptr, QString(), 0);
    dialog.DeviceChanged(nullptr, QString(), 0);
    dialog.DeviceChanged(nullptr, QString(), 0);
    EXPECT_TRUE(dialog.updateTimer->isActive());
    EXPECT_EQ(refills, 0);
    ASSERT_TRUE(vexatest::processUntil([&] { return refills > 0; }));
    vexatest::processFor(1200);
    EXPECT_EQ(refills, 1);
    EXPECT_TRUE(boxes.texts.isEmpty()) << "no box while the dialog is shown";
}

TEST(ChooseAudioIODeviceChange, AShowFillsTheListsAfterHalfASecond) {
    DialogEnvironment env(devices());
    chooseaudioio dialog;
    dialog.show();
    EXPECT_EQ(dialog.ui->inputdevices->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.updateTimer->isActive());
    ASSERT_TRUE(vexatest::processUntil([&] { return dialog.ui->inputdevices->topLevelItemCount() > 0; }));
    EXPECT_EQ(dialog.ui->inputdevices->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.ui->outputdevices->topLevelItemCount(), 3);
}

}  // namespace
