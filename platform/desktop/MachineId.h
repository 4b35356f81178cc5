// The machine's 16-byte identifier, the same at every start on one machine:
// the credential fallback key and the archive upload's device id are built
// from it. LoadMachineId fills it from VEXA_MACHINE_ID (32 hex digits, for
// tests and special set-ups), else /etc/machine-id, else
// /var/lib/dbus/machine-id; with none of them it stays 16 zero bytes and a
// warning is logged. Called at start-up before the first credential is
// opened; EnsureMachineIdLoaded loads it once when nobody did. GUI thread.
#pragma once

enum : int { MACHINE_ID_BYTES = 16 };

extern unsigned char UUIDbuf[MACHINE_ID_BYTES];

// True when an identifier was found.
bool LoadMachineId();
void EnsureMachineIdLoaded();
