// Turning the widgets into the selection, handing the selection to the
// controller, and warning when a chosen device has gone.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <limits>
#include <string>
#include <vector>

#include "AudioHardware.h"
#include "CZuzeLib.h"
#include "CenterBox.h"
#include "Ui_chooseaudioio.h"
#include "chooseaudioio.h"
#include "matrixSelection.h"

namespace {

constexpr int kRefreshDelayMs = 500;

// The number in the latency field; 0 when it is not an integer of 32 bits.
int latencyField(const QLineEdit* edit, bool negate) {
    bool ok = false;
    const qint64 value = edit->text().toInt(&ok);
    if (!ok) return 0;
    const qint64 signedValue = negate ? -value : value;
    constexpr qint64 kLowest = std::numeric_limits<int>::min();
    constexpr qint64 kHighest = std::numeric_limits<int>::max();
    return static_cast<int>(qBound(kLowest, signedValue, kHighest));
}

}  // namespace

void chooseaudioio::SetAudioIO() {
    generatorType = ui->sine_100hz->isChecked() ? GENERATOR_100HZ : ui->sine_1kHz->isChecked() ? GENERATOR_1KHZ
                                                                                                : GENERATOR_OFF;
    driver = currentDriverName();
    monoInput = ui->mono->isChecked() ? 0 : ui->left->isChecked() ? 1 : ui->right->isChecked() ? 2 : 3;
    monoOutput = ui->both_out->isChecked() ? 0 : ui->left_out->isChecked() ? 1 : 2;
    // A multichannel output maps its channels in the matrix.
    if (!ui->OutputMatrix->isHidden()) monoOutput = 0;
    applySide(inputSide());
    applySide(outputSide());
    wlatency = latencyField(ui->valueLatency, ui->radioButtonDefault->isChecked());
    SaveToIniSettings();
    transferToController();
}

void chooseaudioio::applySide(const Side& side) {
    const QList<QTreeWidgetItem*> chosen = side.devices->selectedItems();
    if (!chosen.isEmpty()) side.device->name = chosen.first()->text(0);
    QList<AudioChannel>& channels = side.device->channels;
    channels.clear();
    const QList<VexaAudioDevice>& records = *side.records;
    side.device->device = records.isEmpty() ? QAudioDevice() : records.first().device;
    *side.mode = side.modes->currentIndex();
    if (records.isEmpty()) return;
    // One entry per logical channel: by default device channel c...
    for (int column = 0; column < side.matrix->columnCount(); ++column)
        channels.append(channelOfRecord(records, records.size() > column ? column : 0));
    // ...unless a cell of that column says otherwise.
    for (const QTableWidgetItem* cell : side.matrix->selectedItems()) {
        const int row = cell->row();
        const int column = cell->column();
        if (row < records.size() && column < channels.size()) channels[column] = channelOfRecord(records, row);
    }
}

void chooseaudioio::ForceAudioIO(QString driverName, VexaAudioDevice Input, VexaAudioDevice Output, int MonoInput,
                                 int MonoOutput, int latency) {
    driver = driverName;
    input = Input;
    output = Output;
    monoInput = MonoInput;
    monoOutput = MonoOutput;
    wlatency = latency;
    transferToController();
}

void chooseaudioio::transferToController() {
    CZuzeLib* controller = ControlZuzeLib;
    if (!controller) return;
    controller->generatorType = generatorType;
    controller->driver = driver;
    controller->Input = input;
    controller->Output = output;
    controller->MonoInput = monoInput;
    controller->MonoOutput = monoOutput;
    controller->wlatency = wlatency;
    controller->TakeStationDeviceRates();
    controller->setAndTestAudioFormat();
}

void chooseaudioio::DeviceChanged(wchar_t*, QString, uint) {
    // One plug brings several notices: each reaction runs once, 500 ms
    // after the last of them.
    if (isVisible()) {
        scheduleUpdate();
        return;
    }
    if (presenceBoxOpen) {
        presenceChangedDuringBox = true;
        return;
    }
    presenceTimer->start(kRefreshDelayMs);
}

void chooseaudioio::checkDevicesPresent() {
    if (isVisible()) {
        scheduleUpdate();
        return;
    }
    if (presenceBoxOpen) {
        presenceChangedDuringBox = true;
        return;
    }
    const bool recheck = presenceRecheck;
    presenceRecheck = false;
    bool inputPresent = input.name == QLatin1String(kSystemDefaultDeviceName);
    bool outputPresent = output.name == QLatin1String(kSystemDefaultDeviceName);
    std::vector<AudioDeviceId> deviceIds;
    if (AudioDeviceList(deviceIds) != AUDIO_OK) return;
    // Matched by the full name, as the records carry it and the units open it.
    for (AudioDeviceId id : deviceIds) {
        std::string name;
        if (AudioDeviceLongName(id, AudioScope::Global, name) != AUDIO_OK) continue;
        const QString deviceName = QString::fromStdString(name);
        inputPresent = inputPresent || deviceName == input.name;
        outputPresent = outputPresent || deviceName == output.name;
    }

    QString message;
    if (!inputPresent)
        message = QCoreApplication::translate("chooseaudioio", "Your currently selected audio input is not present: ") +
                  input.name;
    if (!outputPresent)
        message += QCoreApplication::translate("chooseaudioio",
                                               "\nYour currently selected audio output is not present: ") +
                   output.name;
    if (message.isEmpty()) return;
    // Changes during the box that leave the same devices missing say nothing new.
    if (recheck && message == lastPresenceMessage) return;

    lastPresenceMessage = message;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("chooseaudioio", "Error"), message,
                    QMessageBox::NoButton, this);
    CenterBox(&box);
    presenceBoxOpen = true;
    box.exec();
    presenceBoxOpen = false;
    if (presenceChangedDuringBox) {
        presenceChangedDuringBox = false;
        presenceRecheck = true;
        presenceTimer->start(kRefreshDelayMs);
    }
}
