// What the dialog tests share: one QApplication, a virtual audio backend
// with chosen devices, a settings store in a temporary INI file and a
// controller, all installed where the dialog looks for them.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "TestApplication.h"
#include "VirtualAudioBackend.h"
#include "inisettings.h"

class chooseaudioio;


VirtualDeviceConfig device(const std::string& name, std::vector<int> in, std::vector<int> out,
                           std::vector<std::string> inNames = {}, std::vector<std::string> outNames = {});

struct DialogEnvironment {
    explicit DialogEnvironment(const std::vector<VirtualDeviceConfig>& devices);
    ~DialogEnvironment();

    // A new store on the same file (as the next program start sees it).
    void reopenSettings();

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    VirtualAudioBackend* backend = nullptr;
    CZuzeLib controller;
};

// Shows the dialog and fills its lists at once instead of after 500 ms.
void showAndFill(chooseaudioio& dialog);

// The item of a device tree with that text, or null.
QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& text);
// Makes the named device the current (selected) one of the tree.
void chooseDevice(QTreeWidget* tree, const QString& name);
