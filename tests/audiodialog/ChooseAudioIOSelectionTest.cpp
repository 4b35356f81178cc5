// Choosing devices, layouts and channels in the dialog; OK, the latency
// field and the cue test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ChannelModes.h"
#include "DialogFixture.h"
#include "Ui_chooseaudioio.h"
#include "chooseaudioio.h"
#include "matrixSelection.h"

namespace {

std::vector<VirtualDeviceConfig> studioDevices() {
    return {device("Desk", {2}, {2}), device("Mono Mic", {1}, {}, {"Mic"}), device("Quad", {4}, {4}),
            device("Octo", {8}, {8})};
}

void chooseMode(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QList<int> indexes(const QList<AudioChannel>& channels) {
    QList<int> result;
    for (const AudioChannel& c : channels) result.append(c.index);
    return result;
}

TEST(ChooseAudioIOSelection, ChannelModesGiveTheirColumns) {
    vexatest::testApplication();
    EXPECT_EQ(ChannelModeEntries(),
              QStringList({"Mono", "Stereo", "5.1", "7.1", "4-Channel", "6-Channel", "8-Channel"}));
    const std::pair<const char*, QStringList> cases[] = {
        {"Mono", {"Mono"}},
        {"Stereo", {"Left", "Right"}},
        {"5.1", {"L", "R", "C", "LFE", "SL", "SR"}},
        {"7.1", {"L", "R", "C", "LFE", "SLs", "SRs", "SLr", "SRr"}},
        {"4-Channel", {"1", "2", "3", "4"}},
        {"6-Channel", {"1", "2", "3", "4", "5", "6"}},
        {"8-Channel", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"5.1 Surround", {"Left", "Right"}},
        {"", {"Left", "Right"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelModeColumns(QString::fromLatin1(c.first)), c.second) << c.first;
}

TEST(ChooseAudioIOSelection, AMonoDeviceFixesMonoAndPassesTheOkTest) {
    DialogEnvironment env(studioDevices());
    chooseaudioio dialog;
    showAndFill(dialog);
    chooseDevice(dialog.ui->inputdevices, "Mono Mic");
    EXPECT_EQ(dialog.ui->UseInputsModes->currentIndex(), CHANNEL_MODE_MONO);
    EXPECT_FALSE(dialog.ui->UseInputsModes->isEnabled());
    EXPECT_TRUE(dialog.ui->UseInputsModes->isHidden());
    EXPECT_TRUE(dialog.ui->InputMatrix->isHidden());
    EXPECT_TRUE(dialog.ui->MonoInputframe->isHidden());
    EXPECT_EQ(dialog.input.channels, (QList<AudioChannel>{{0, "Mic"}}));
    EXPECT_TRUE(dialog.ui->OK->isEnabled());
    dialog.ui->OK->click();
    EXPECT_EQ(env.controller.Input.name, "Mono Mic");
    EXPECT_EQ(env.controller.Input.channels, (QList<AudioChannel>{{0, "Mic"}}));
    EXPECT_EQ(env.controller.m_init.inputDeviceChannels, 1);
    EXPECT_EQ(env.settings->value("Audio/UseInputsMode").toInt(), CHANNEL_MODE_MONO);
}

TEST(ChooseAudioIOSelection, AnEightChannelDeviceAfterAMonoOneOffersStereoAgain) {
    DialogEnvironment env(studioDevices());
    chooseaudioio dialog;
    showAndFill(dialog);
    chooseDevice(dialog.ui->inputdevices, "Mono Mic");
    chooseDevice(dialog.ui->inputdevices, "Octo");
    EXPECT_TRUE(dialog.ui->UseInputsModes->isEnabled());
    EXPECT_FALSE(dialog.ui->UseInputsModes->isHidden());
    EXPECT_FALSE(dialog.ui->InputMatrix->isHidden());
    EXPECT_EQ(dialog.ui->UseInputsModes->currentText(), "Stereo");
    EXPECT_EQ(dialog.ui->InputMatrix->rowCount(), 8);
    EXPECT_EQ(dialog.ui->InputMatrix->verticalHeaderItem(7)->text(), "8");
    chooseMode(dialog.ui->UseInputsModes, CHANNEL_MODE_SURROUND_71);
    ASSERT_EQ(dialog.ui->InputMatrix->columnCount(), 8);
    EXPECT_EQ(dialog.ui->InputMatrix->horizontalHeaderItem(0)->text(), "L");
    EXPECT_EQ(dialog.ui->InputMatrix->horizontalHeaderItem(7)->text(), "SRr");
    EXPECT_TRUE(dialog.ui->MonoInputframe->isHidden()) << "the mono choice belongs to stereo";
}

TEST(ChooseAudioIOSelection, SurroundOnAFourChannelDeviceNeedsEveryColumn) {
    DialogEnvironment env(studioDevices());
    env.settings->setValue("Audio/Input", "Quad");
    chooseaudioio dialog;
    showAndFill(dialog);
    chooseMode(dialog.ui->UseInputsModes, CHANNEL_MODE_SURROUND_51);
    matrixSelection* m = dialog.ui->InputMatrix;
    ASSERT_EQ(m->rowCount(), 4);
    ASSERT_EQ(m->columnCount(), 6);
    const std::pair<int, int> presses[] = {{3, 0}, {2, 1}, {1, 2}, {0, 3}, {3, 4}, {3, 5}};
    for (const auto& press : presses) {
        EXPECT_FALSE(dialog.ui->OK->isEnabled()) << "before column " << press.second;
        EXPECT_FALSE(dialog.ui->checkCue->isEnabled());
        emit m->cellPressed(press.first, press.second);
    }
    EXPECT_TRUE(dialog.ui->OK->isEnabled());
    EXPECT_TRUE(dialog.ui->checkCue->isEnabled());
    emit m->cellPressed(3, 5);
    EXPECT_FALSE(dialog.ui->OK->isEnabled()) << "clearing a cell leaves its column open";
    emit m->cellPressed(0, 5);
    dialog.ui->OK->click();
    EXPECT_EQ(indexes(env.controller.Input.channels), (QList<int>{3, 2, 1, 0, 3, 0}));
    EXPECT_EQ(env.controller.m_init.inputDeviceChannels, 6);
    EXPECT_EQ(env.settings->value("Audio/UseInputsMode").toInt(), CHANNEL_MODE_SURROUND_51);

    // The next show restores the layout and the marks.
    showAndFill(dialog);
    EXPECT_EQ(dialog.ui->UseInputsModes->currentText(), "5.1");
    EXPECT_EQ(dialog.ui->InputMatrix->selectedItems().size(), 6);
    EXPECT_TRUE(dialog.ui->OK->isEnabled());
}

TEST(ChooseAudioIOSelection, OkBuildsTheChannelListFromTheMatrix) {
    DialogEnvironment env(studioDevices());
    env.settings->setValue("Audio/Input", "Quad");
    env.settings->setValue("Audio/Output", "Quad");
    env.settings->setValue("Audio/UseInputsMode", CHANNEL_MODE_STEREO);
    env.settings->setValue("Audio/UseOutputsMode", CHANNEL_MODE_STEREO);
    chooseaudioio dialog;
    showAndFill(dialog);
    matrixSelection* in = dialog.ui->InputMatrix;
    emit in->cellPressed(2, 0);
    emit in->cellPressed(0, 1);
    matrixSelection* out = dialog.ui->OutputMatrix;
    emit out->cellPressed(3, 0);
    emit out->cellPressed(1, 1);
    dialog.ui->left_out->setChecked(true);
    ASSERT_FALSE(dialog.ui->OutputMatrix->isHidden());
    ASSERT_TRUE(dialog.ui->OK->isEnabled());
    dialog.ui->OK->click();
    EXPECT_EQ(env.controller.Input.channels, (QList<AudioChannel>{{2, "3"}, {0, "1"}}));
    EXPECT_EQ(env.controller.Output.channels, (QList<AudioChannel>{{3, "4"}, {1, "2"}}));
    EXPECT_EQ(env.settings->value("Audio/MonoOutput").toInt(), 0) << "a multichannel output maps in its matrix";
    EXPECT_EQ(env.controller.MonoOutput.load(), 0);
}

TEST(ChooseAudioIOSelection, AMissingStoredDeviceLeavesNothingSelected) {
    DialogEnvironment env(studioDevices());
    env.settings->setValue("Audio/Input", "Quad");
    chooseaudioio dialog;
    showAndFill(dialog);
    ASSERT_EQ(dialog.ui->InputMatrix->columnCount(), 1);
    ASSERT_EQ(env.backend->removeDevice("Quad"), AUDIO_OK);
    dialog.updatedevices();
    EXPECT_TRUE(dialog.ui->inputdevices->selectedItems().isEmpty());
    EXPECT_EQ(dialog.ui->inputdevices->currentItem(), nullptr);
    EXPECT_TRUE(dialog.ui->UseInputsModes->isHidden());
    EXPECT_TRUE(dialog.ui->InputMatrix->isHidden());
    EXPECT_EQ(dialog.ui->InputMatrix->rowCount(), 0);
    EXPECT_FALSE(dialog.ui->OK->isEnabled()) << "the matrix still has the columns of the earlier choice";
    EXPECT_TRUE(dialog.ui->zyx_frame->isHidden());
    EXPECT_TRUE(dialog.ui->poro_frame->isHidden());
}

TEST(ChooseAudioIOSelection, TheDeviceListsAreSortedWithTheChoiceCurrent) {
    DialogEnvironment env(studioDevices());
    env.settings->setValue("Audio/Output", "Octo");
    chooseaudioio dialog;
    showAndFill(dialog);
    QStringList names;
    for (int i = 0; i < dialog.ui->outputdevices->topLevelItemCount(); ++i)
        names.append(dialog.ui->outputdevices->topLevelItem(i)->text(0));
    EXPECT_EQ(names, QStringList({"Desk", "Octo", "Quad", "System default"})) << "no output: no Mono Mic";
    ASSERT_NE(dialog.ui->outputdevices->currentItem(), nullptr);
    EXPECT_EQ(dialog.ui->outputdevices->currentItem()->text(0), "Octo");
    EXPECT_EQ(dialog.outputNames.at(dialog.ui->outputdevices->currentItem()->type()), "Octo");
    EXPECT_EQ(dialog.inputNames.first(), "System default");
}

TEST(ChooseAudioIOSelection, ACustomLatencyIsKeptBetweenTheLowestAndTen) {
    DialogEnvironment env(studioDevices());
    env.settings->setValue("Audio/WasapiLatency", 5);
    chooseaudioio dialog;
    showAndFill(dialog);
    ASSERT_TRUE(dialog.ui->valueLatency->isEnabled());
    EXPECT_EQ(dialog.ui->label_latency->text(), "ms ( 0-10 )");
    dialog.ui->valueLatency->setText("25");
    emit dialog.ui->valueLatency->editingFinished();
    EXPECT_EQ(dialog.ui->valueLatency->text(), "25") << "the end of an edit alone does not correct it";
    dialog.testAll();
    EXPECT_EQ(dialog.ui->valueLatency->text(), "10");
    dialog.output.minLatency = 3;
    dialog.ui->valueLatency->setText("1");
    dialog.testAll();
    EXPECT_EQ(dialog.ui->valueLatency->text(), "3");
    EXPECT_EQ(dialog.ui->label_latency->text(), "ms ( 3-10 )");
    dialog.ui->valueLatency->setText("7");
    dialog.ui->OK->click();
    EXPECT_EQ(env.controller.wlatency, 7);

    // Back to the default latency: the field shows 10 and is handed over negated.
    dialog.ui->radioButtonDefault->click();
    EXPECT_FALSE(dialog.ui->valueLatency->isEnabled());
    EXPECT_EQ(dialog.ui->valueLatency->text(), "10");
    dialog.ui->valueLatency->setText("-2147483648");
    dialog.SetAudioIO();
    EXPECT_EQ(env.controller.wlatency, 2147483647) << "negating the smallest integer stays in range";
    dialog.ui->valueLatency->setText("x");
    dialog.SetAudioIO();
    EXPECT_EQ(env.controller.wlatency, 0);
}

TEST(ChooseAudioIOSelection, TheTestTonesAreHandedOver) {
    DialogEnvironment env(studioDevices());
    chooseaudioio dialog;
    showAndFill(dialog);
    dialog.ui->sine_1kHz->setChecked(true);
    dialog.SetAudioIO();
    EXPECT_EQ(env.controller.generatorType.load(), GENERATOR_1KHZ);
    EXPECT_EQ(env.settings->value("Audio/GeneratorType").toInt(), GENERATOR_1KHZ);
    dialog.ui->sine_100hz->setChecked(true);
    dialog.SetAudioIO();
    EXPECT_EQ(env.controller.generatorType.load(), GENERATOR_100HZ);
    dialog.ui->sine_off->setChecked(true);
    dialog.SetAudioIO();
    EXPECT_EQ(env.controller.generatorType.load(), GENERATOR_OFF);
}

TEST(ChooseAudioIOSelection, TheCueTestAppliesTheChoiceAndAnyChangeEndsIt) {
    DialogEnvironment env(studioDevices());
    chooseaudioio dialog;
    std::vector<bool> asked;
    bool grant = true;
    QObject::connect(&dialog, &chooseaudioio::zuze_cue, &dialog,
                     [&](bool on) {
                         asked.push_back(on);
                         return grant;
                     },
                     Qt::DirectConnection);
    showAndFill(dialog);
    chooseDevice(dialog.ui->inputdevices, "Mono Mic");
    ASSERT_TRUE(dialog.ui->checkCue->isEnabled());
    dialog.ui->checkCue->click();
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(dialog.ui->checkCue->isChecked());
    EXPECT_FALSE(dialog.ui->OK->isEnabled());
    EXPECT_FALSE(dialog.ui->Cancel->isEnabled());
    EXPECT_EQ(env.controller.Input.name, "Mono Mic") << "the choice is applied for the test";
    EXPECT_EQ(env.settings->value("Audio/Input").toString(), "Mono Mic");

    dialog.ui->left->click();
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_FALSE(dialog.ui->checkCue->isChecked());
    EXPECT_TRUE(dialog.ui->OK->isEnabled());
    EXPECT_TRUE(dialog.ui->Cancel->isEnabled());

    dialog.ui->checkCue->click();
    dialog.hide();
    EXPECT_EQ(asked, (std::vector<bool>{true, false, true, false})) << "hiding ends the cue";

    grant = false;
    showAndFill(dialog);
    dialog.ui->checkCue->click();
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_FALSE(dialog.ui->checkCue->isChecked()) << "a cue that did not come on is unchecked quietly";
    EXPECT_TRUE(dialog.ui->Cancel->isEnabled());
    EXPECT_EQ(asked.size(), 5u);
}

TEST(ChooseAudioIOSelection, TwoRefillsDoNotNest) {
    DialogEnvironment env(studioDevices());
    chooseaudioio dialog;
    showAndFill(dialog);
    int resets = 0;
    QObject::connect(dialog.ui->inputdevices->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // A nested event loop inside a refill runs a second one: it returns at once.
    QObject::connect(dialog.ui->inputdevices, &QTreeWidget::itemSelectionChanged, &dialog, [&] {
        if (resets == 1) dialog.updatedevices();
    });
    dialog.updatedevices();
    EXPECT_EQ(resets, 1);
}

}  // namespace
