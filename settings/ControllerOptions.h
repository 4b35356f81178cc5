// What the settings model gives the controller: the calls' defaults, the
// account, the network card, the time-outs and the answering and recording
// switches. The main window applies it at start and after each change; the
// controller tests apply it to run with the program's real settings.
// Threads: the GUI thread. Stateless.
#pragma once

class CZuzeLib;
class Options;

void ApplyOptionsToController(const Options& options, CZuzeLib& controller);
