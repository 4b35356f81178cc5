#include "DialogFixture.h"

#include <QTimer>
#include <chrono>
#include <thread>

#include "chooseaudioio.h"

VirtualDeviceConfig device(const std::string& name, std::vector<int> in, std::vector<int> out,
                           std::vector<std::string> inNames, std::vector<std::string> outNames) {
    VirtualDeviceConfig d;
    d.name = name;
    d.inputBuffers = std::move(in);
    d.outputBuffers = std::move(out);
    d.inputChannelNames = std::move(inNames);
    d.outputChannelNames = std::move(outNames);
    return d;
}

DialogEnvironment::DialogEnvironment(const std::vector<VirtualDeviceConfig>& devices) {
    vexatest::testApplication();
    VirtualAudioConfig config;
    config.stepped = true;
    config.devices = devices;
    auto virtualBackend = std::make_unique<VirtualAudioBackend>(config);
    backend = virtualBackend.get();
    InstallAudioBackend(std::move(virtualBackend));
    reopenSettings();
    ControlZuzeLib = &controller;
}

DialogEnvironment::~DialogEnvironment() {
    inisettings = nullptr;
    ControlZuzeLib = nullptr;
}

void DialogEnvironment::reopenSettings() {
    settings.reset();
    settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
    inisettings = settings.get();
}

void showAndFill(chooseaudioio& dialog) {
    dialog.show();
    dialog.updateTimer->stop();
    dialog.updatedevices();
}

QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& text) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text) return tree->topLevelItem(i);
    return nullptr;
}

void chooseDevice(QTreeWidget* tree, const QString& name) {
    QTreeWidgetItem* item = treeItem(tree, name);
    if (item) tree->setCurrentItem(item);
}
