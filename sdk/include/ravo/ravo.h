#pragma once

// Everything a client of the acquisition library uses: the class ravo and the
// records through which it describes a custom sequence.
#include <ravo/ravoTypes.h>
#include <ravo/ravo_export.h>

// The acquisition interface: initialise the scanner, select a probe, describe
// a custom sequence line by line, run imaging, receive each new frame through
// a callback, read the cine ring, get trigger notifications and shut down.
//
// A ravo object is a handle to the process's one acquisition engine. The
// first live handle creates the engine; further handles (and copies) share
// it; the last one to go shuts the system down and destroys it. Calls come
// from one controlling thread. Refusals are reported by the result and one
// line on the standard error stream.
class RAVO_EXPORT ravo {
  public:
    // Called with the user pointer, a frame and its frame number: on a
    // thread of the library for each new frame (the frame belongs to the
    // library and stays valid until later frames overwrite its cine slot),
    // and on the trigger thread with a null frame and number 0 for each
    // trigger. The result is ignored.
    using FrameCallback = bool (*)(void* user, unsigned char* frame, int frameNumber);

    ravo();
    ravo(const ravo& other);
    ~ravo();
    // Handles hold nothing of their own: assignment copies nothing.
    ravo& operator=(const ravo& other);

    // Brings up the board of the given generation (2 or 3) with the firmware
    // and "probes.xml" of the settings directory, a cine memory of the given
    // size and the sequencer. Flags are non-zero for true; firmware variant
    // 2 loads the transmit variant. A board of another generation is
    // refused before any firmware is loaded. Until an init succeeds, the
    // operations that need the board refuse with "<operation>(): electronics
    // not initialized", each once until the next init or shutdown.
    bool init(const char* settingsPath, int pciVersion, int generation, int powerVariant,
              int use64Channels, int ddr, int firmwareVariant, int cineMegabytes);
    // Stops imaging, frees the memories and closes the board; false, with
    // "shutdown(): electronics not initialized", when no board was open.
    bool shutdown();
    bool isInitialized();
    bool isImaging();

    // Selects the probe plugged into a connector, described by "probes.xml".
    bool activateProbeConnector(int connector);
    // Name of the probe on a connector, with its NUL, into buffer.
    bool getProbeName(int connector, char* buffer, int length);
    int getProbeCode(int connector);
    int getProbeNumElements();
    int getProbeCenterFreq();

    // A custom sequence: begin, transmits and receives to reuse, lines, end.
    // TGC entries must exist before the sequence begins.
    bool beginSequence();
    bool addTransmit(ravoTransmitParams transmit);
    bool addReceive(ravoReceiveParams receive);
    // Bytes the line adds to a frame (with the frame tag on the first line),
    // or -1.
    int addLine(ravoDataFormat format, ravoTransmitParams transmit, ravoReceiveParams receive);
    // Loads the sequence; the frame size in bytes, or -1.
    int endSequence();
    void clearTGCs();
    bool addTGC(double gain);
    bool addTGC(TGC_CURVE* curve, int depth);
    bool loadCompressionTable(char* data, int length);
    bool setPower(int power, int maxPlusVoltage, int maxMinusVoltage);

    bool runImage(bool alignPhase);
    bool stopImage();
    // May be called at any time.
    void setCallback(FrameCallback callback, void* user);

    int getFrameSize();
    // Frames that fit in the cine memory.
    int getMaxFrameCount();
    // Consecutive frames of the current run held in the cine memory.
    int getCollectedFrameCount();
    double getFrameRate();
    unsigned char* getCineStart();

    bool setSyncSignals(int inputSync, int outputSync, int third);
    // Trigger notification through the callback, polled every 50 ms.
    bool enableSyncNotify(bool enable);

    bool setDelayReadBack(const char* path);
    void closeDelayReadBack();
    bool setupMotor(bool enable, int framesPerVolume, int stepsPerFrame);
};
