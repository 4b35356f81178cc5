// The devices of the virtual backend: names, buffers and channel names per
// direction, rates and buffer sizes, default flags, what each input channel
// plays and where output goes. Given in code or as a small text:
//
//   stepped = no                 # yes: callbacks only run when stepped
//   [device]
//   name = Studio Desk
//   input = 2,2                  # channels of each input buffer
//   output = 2
//   input_names = Mic 1,Mic 2,,  # channel names across buffers; empty = none
//   output_names = Left,Right
//   rates = 44100,48000          # or ranges: 8000-192000
//   rate = 48000                 # current (nominal) rate
//   frames = 16-4096             # buffer frame size range
//   frame = 256                  # current buffer frame size
//   default = input,output
//   source1 = tone 440 0.25      # input channel 1: frequency in Hz, level 0..1
//   source2 = wav /path/in.wav 0 # input channel 2: file channel 0, looped
//   capture = /path/out.wav      # output also written to this file
#pragma once

#include <string>
#include <vector>

#include "AudioDeviceTypes.h"

struct VirtualInputSource {
    enum class Kind { Silence, Tone, Wav };
    Kind kind = Kind::Silence;
    double frequency = 0;
    double level = 0;  // fraction of full scale
    std::string path;
    int fileChannel = 0;
    bool loop = true;  // a file starts over at its end; else silence follows it
};

struct VirtualDeviceConfig {
    std::string name;
    std::vector<int> inputBuffers;
    std::vector<int> outputBuffers;
    std::vector<std::string> inputChannelNames;
    std::vector<std::string> outputChannelNames;
    std::vector<AudioValueRange> rates{{48000, 48000}};
    double rate = 48000;
    AudioValueRange frameSizes{16, 4096};
    uint32_t frameSize = 256;
    bool defaultInput = false;
    bool defaultOutput = false;
    std::vector<VirtualInputSource> sources;  // per input channel; missing = silence
    std::string captureWav;
    // Output frames kept in memory for inspection.
    int captureFrames = 48000 * 4;

    int channels(bool input) const;
};

struct VirtualAudioConfig {
    bool stepped = false;
    std::vector<VirtualDeviceConfig> devices;
};

constexpr int kMaxVirtualDevices = 64;
constexpr int kMaxVirtualBuffers = 16;
constexpr int kMaxVirtualCaptureFrames = 48000 * 600;

// The configuration used when none is given: one stereo device, default in
// both directions, with a tone on each input channel.
VirtualAudioConfig DefaultVirtualAudioConfig();

// True when the device's values are usable; else a reason.
bool CheckVirtualDeviceConfig(const VirtualDeviceConfig& device, std::string& error);

bool ParseVirtualAudioConfig(const std::string& text, VirtualAudioConfig& config, std::string& error);
