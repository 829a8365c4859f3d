#pragma once

#include <ravo/ravoTypes.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_utils/QelProbe.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FrameCollector.h"
#include "TriggerNotifier.h"

class QelDriver;

// What stands behind the ravo class: the board driver, the frame collector,
// the two frame memories, the custom sequencer and the selected probe. Each
// operation reports a refusal by its result and one line on stderr.
//
// Client operations come from one controlling thread. Two threads of the
// engine's own run beside it: the collector's (which touch only the data
// blocks) and, while trigger notification is on, the trigger thread, whose
// driver calls take the driver-access lock that every client operation
// reaching the driver holds. The collector is never started, stopped or
// attached under that lock, because stopping it waits for a client callback
// that may itself call into the engine.
class AcquisitionEngine {
  public:
    using Callback = FrameCollector::Callback;

    // Collection memory: the board's DMA target.
    static constexpr int kCollectionBytes = 0x3F00000;

    // Throws std::system_error when the collector's threads cannot start.
    AcquisitionEngine();
    ~AcquisitionEngine();
    AcquisitionEngine(const AcquisitionEngine&) = delete;
    AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

    bool init(const char* settingsPath, int pciVersion, int generation, int powerVariant,
              int use64Channels, int ddr, int firmwareVariant, int cineMegabytes);
    bool shutdown();
    bool isInitialized();
    bool isImaging();

    bool activateProbeConnector(int connector);
    bool getProbeName(int connector, char* buffer, int length);
    int getProbeCode(int connector);
    int getProbeNumElements() const;
    int getProbeCenterFreq() const;

    bool beginSequence();
    bool addTransmit(ravoTransmitParams transmit);
    bool addReceive(ravoReceiveParams receive);
    int addLine(ravoDataFormat format, ravoTransmitParams transmit, ravoReceiveParams receive);
    int endSequence();
    void clearTGCs();
    bool addTGC(double gain);
    bool addTGC(const TGC_CURVE* curve, int depth);
    bool loadCompressionTable(char* data, int length);
    bool setPower(int power, int maxPlusVoltage, int maxMinusVoltage);

    bool runImage(bool alignPhase);
    bool stopImage();
    void setCallback(Callback callback, void* user);

    int getFrameSize() const;
    int getMaxFrameCount() const;
    int getCollectedFrameCount();
    double getFrameRate() const;
    unsigned char* getCineStart();

    bool setSyncSignals(int inputSync, int outputSync, int third);
    bool enableSyncNotify(bool enable);

    bool setDelayReadBack(const char* path);
    void closeDelayReadBack();
    bool setupMotor(bool enable, int framesPerVolume, int stepsPerFrame);

    // Driver objects the engine holds: the one it works with and, while the
    // sequencer is still bound to it, an earlier one.
    int driverObjects() const;

    // Whether the caller is on one of the threads that call the client's
    // callback: the engine must not be destroyed there.
    bool callingBack() const;
    // Everything shutdown does, without its message; false when there was
    // no board to close.
    bool takeDown();

  private:
    std::unique_lock<std::mutex> driverAccess() { return std::unique_lock(m_driverAccess); }
    bool initializedLocked() const;
    // Refuses an operation that needs the electronics brought up. Each
    // operation says so once until the next init or shutdown, so that a
    // client going on after a failed init reads why, not the same line for
    // every line of its sequence. Called under the driver-access lock.
    bool electronicsReady(const char* operation);
    // Ends trigger notification; from within a callback without waiting
    // for the trigger thread, which ends once its notification returns.
    void stopTriggers();
    bool runningLocked() const;
    // Refuses, with the operation's message, a change of the sequence while
    // the board runs from it.
    bool sequenceChangeAllowed(const char* operation);
    // Refuses, with the operation's message, an entry or line before
    // beginSequence. Called under the driver-access lock.
    bool sequenceBegun(const char* operation);
    // The probe on a connector as its entry in the probe description file
    // describes it, into a cleared record. False, with the operation's
    // message, without a driver or without an entry for the connector's code.
    bool describeProbeOn(const char* operation, int connector, QelProbe& described);
    bool pollTrigger();
    void notifyTrigger();
    // Makes `driver` the engine's driver, freeing the one it replaces unless
    // the sequencer is bound to that one.
    void replaceDriver(std::unique_ptr<QelDriver> driver);

    // Every init makes a new driver. The one it replaces is freed, unless
    // the sequencer is still bound to it (an init that failed before binding
    // the sequencer leaves it bound to the driver of an earlier init): that
    // one is kept in m_sequencerDriver until an init binds the sequencer to
    // a newer driver. So the engine holds at most two, however often a
    // client tries init. Declared first, so they outlive all else.
    std::unique_ptr<QelDriver> m_sequencerDriver;
    std::unique_ptr<QelDriver> m_driver;
    // The sequencer is bound to m_driver.
    bool m_sequencerOnDriver = false;
    FrameCollector m_collector;
    CineMemory m_cineMemory;
    CineMemory m_collectionMemory;
    SequencerCustom m_sequencer;
    QelProbe m_probe{};
    std::string m_settingsPath;
    // The frame memories and the sequence's data blocks, DMA chain and
    // tables fit together: endSequence accepted the current sequence and
    // nothing has rebuilt them since.
    bool m_sequenceAccepted = false;
    // A sequence was begun since the board came up: lines before it have no
    // tables to go into.
    bool m_sequenceBegun = false;
    // Frame size and frame count of the ring of the sequence loaded last, so
    // that a sequence being described since changes neither, nor the one
    // without the other. Forgotten with the cine memory.
    bool m_ringLoaded = false;
    int m_ringFrameSize = 0;
    int m_ringFrameCount = 0;
    // Operations that have said the electronics are not initialized.
    std::set<std::string> m_refusedUninitialized;

    // Held by client operations around their driver calls and by the
    // trigger thread around its poll and acknowledgement.
    std::mutex m_driverAccess;

    // The client's callback as the trigger thread calls it.
    std::mutex m_callbackMutex;
    Callback m_callback = nullptr;
    void* m_user = nullptr;

    vrk::sdk::TriggerNotifier m_triggers;
};
