#pragma once

#include <ravo/ravoTypes.h>
#include <vrk_seq/CineMemory.h>
#include <vrk_seq/SequencerCustom.h>
#include <vrk_utils/QelProbe.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineLifecycle.h"
#include "FrameCollector.h"
#include "TriggerNotifier.h"

class QelDriver;

// What stands behind the ravo class: the board driver, the frame collector,
// the two frame memories, the custom sequencer and the selected probe. Each
// operation reports a refusal by its result and one line on stderr.
//
// Client operations come from the controlling thread (or any other thread
// of the client's) and from the client's callbacks. Two threads of the
// engine's own run beside them: the collector's (which touch only the data
// blocks) and, while trigger notification is on, the trigger thread, whose
// driver calls take the driver-access lock that every client operation
// reaching the driver holds. The collector is never started, stopped or
// attached under that lock, because stopping it waits for a client callback
// that may itself call into the engine (halting it waits for no callback,
// and is done under the lock).
//
// Which change of state goes when, and which is refused, is the lifecycle's
// (EngineLifecycle): each change is one turn; a callback is refused the turn
// rather than wait for it, and its stops take effect without it. The
// system's lifecycle (down, up, running, going down) is read and changed
// under the driver-access lock. A takedown marks the system going down
// before it waits for anything: the board stops, and no callback call begins
// after the mark; what a callback asks meanwhile is refused with a line,
// never run behind the takedown. A takedown asked for on a callback's thread
// waits for no callback: it marks the system going down and leaves the rest
// to a thread of the engine, while a change may hold the turn; that change
// is then refused at its next step, and what it had done the takedown has
// undone.
class AcquisitionEngine {
  public:
    using Callback = FrameCollector::Callback;

    // Collection memory: the board's DMA target.
    static constexpr int kCollectionBytes = 0x3F00000;

    // The points where a state change of the controlling thread has left
    // the lock between two of its steps (or after the step that started a
    // thread).
    enum class Step {
        RunAwaitingCallback,
        RunStartingCollector,
        RunStartingBoard,
        StopAwaitingCallback,
        EndAttachingCollector,
        EndAccepting,
        TriggersStarted,
        TriggersStopping,
        TriggersStopped,
        InitAwaitingTakeDown,
        CallbackStored,
        CallbackAwaiting,
        // On the trigger thread: a trigger was found and no notification
        // has begun yet; the notification has begun and its callback is
        // about to be called.
        NotificationBeginning,
        NotificationBegun,
    };
    // Where a test holds a thread, as a busy scheduler would: leftLock is
    // called at each Step on the controlling thread (any thread that is not
    // a callback's), callbackLeftLock on a callback's thread, each with no
    // lock of the engine held.
    struct Hooks {
        std::function<void(Step)> leftLock;
        std::function<void(Step)> callbackLeftLock;
    };

    // Throws std::system_error when the collector's threads cannot start.
    AcquisitionEngine() : AcquisitionEngine(Hooks{}) {}
    explicit AcquisitionEngine(Hooks hooks);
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
    int getProbeNumElements();
    int getProbeCenterFreq();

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

    int getFrameSize();
    int getMaxFrameCount();
    int getCollectedFrameCount();
    double getFrameRate();
    unsigned char* getCineStart();

    bool setSyncSignals(int inputSync, int outputSync, int third);
    bool enableSyncNotify(bool enable);

    bool setDelayReadBack(const char* path);
    void closeDelayReadBack();
    bool setupMotor(bool enable, int framesPerVolume, int stepsPerFrame);

    // Driver objects the engine holds: the one it works with and, while the
    // sequencer is still bound to it, an earlier one.
    int driverObjects() const;
    // Whether the collector runs, and whether the trigger thread is in its
    // loop.
    bool collecting() const;
    bool notifyingTriggers();
    // State changes waiting for another to end.
    int changesWaiting() { return m_lifecycle.waiting(); }

    enum class Lifecycle { Down, Up, Running, GoingDown };
    Lifecycle lifecycle();

    // Whether the caller is on one of the threads that call the client's
    // callback: the engine must not be destroyed there.
    bool callingBack() const;
    // Everything shutdown does, without its message; false when there was
    // no board to close. On a callback's thread it returns once the system
    // is marked going down; elsewhere once it is down, also when another
    // takedown was under way.
    bool takeDown();

  private:
    enum class TakeDown { Closed, CloseFailed, NothingOpen, Marked, AlreadyGoingDown };

    std::unique_lock<std::mutex> driverAccess() { return std::unique_lock(m_driverAccess); }
    bool initializedLocked() const;
    Lifecycle lifecycleLocked() const;
    TakeDown takeSystemDown();
    // Under the lock: the system is marked going down, the board stops and
    // no callback call begins once it returns. Waits for no callback.
    void markGoingDownLocked();
    // The rest of a takedown: waits for the callbacks in progress and the
    // trigger thread, frees the memories and closes the board. `open`: the
    // board was open when the takedown began.
    TakeDown finishTakeDown(bool open);
    // The turn for a change of state; see EngineLifecycle.
    vrk::sdk::EngineLifecycle::Turn turnFor(const char* operation);
    // Refuses, with its message, a run while one goes, without the
    // electronics or without an accepted sequence. Called under the
    // driver-access lock.
    bool runAllowed();
    // Refuses an operation that needs the electronics brought up. Each
    // operation says so once until the next init or shutdown, so that a
    // client going on after a failed init reads why, not the same line for
    // every line of its sequence. While the system goes down, every call
    // says so. Called under the driver-access lock.
    bool electronicsReady(const char* operation);
    // Ends trigger notification; from within a callback without waiting
    // for the trigger thread, which ends once its notification returns.
    void stopTriggers();
    bool runningLocked() const;
    void leftLock(Step step);
    // Refuses, with the operation's message, a change of the sequence while
    // the board runs from it. Called under the driver-access lock.
    bool sequenceChangeAllowed(const char* operation);
    // Refuses, with the operation's message, an entry or line before
    // beginSequence or after endSequence. Called under the driver-access
    // lock.
    bool sequenceBegun(const char* operation);
    // The probe on a connector as its entry in the probe description file
    // describes it, into a cleared record. False, with the operation's
    // message, without a driver or without an entry for the connector's code.
    bool describeProbeOn(const char* operation, int connector, QelProbe& described);
    bool pollTrigger();
    void notifyTrigger();
    // Returns once `notifications` trigger notifications have ended, however
    // many have begun since. Not on a callback's thread: the notification
    // may be waiting for that one.
    void awaitNotifications(uint64_t notifications);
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
    // Where the sequence stands since the board came up: none begun (lines
    // have no tables to go into), being described, or ended (its tables are
    // what the board is sent, and stay as they were ended).
    enum class Description { None, Begun, Ended };
    Description m_description = Description::None;
    // Frame size and frame count of the ring of the sequence loaded last, so
    // that a sequence being described since changes neither, nor the one
    // without the other. Forgotten with the cine memory.
    bool m_ringLoaded = false;
    int m_ringFrameSize = 0;
    int m_ringFrameCount = 0;
    // Operations that have said the electronics are not initialized.
    std::set<std::string> m_refusedUninitialized;

    // Held by client operations around their driver calls and by the
    // trigger thread around its poll and acknowledgement; guards the
    // lifecycle's mark and generation too.
    std::mutex m_driverAccess;
    vrk::sdk::EngineLifecycle m_lifecycle;
    // Finishes a takedown asked for on a callback's thread.
    std::thread m_takeDownThread;

    // The client's callback as the trigger thread calls it; none begins
    // while silenced or once the trigger thread is asked to stop. Held while
    // a callback is stored in both places, so that the two threads that call
    // it never call two different ones, and while a notification begins, so
    // that a replacement or a stop either comes first or finds it in
    // progress.
    std::mutex m_callbackMutex;
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_triggersSilenced = false;
    // Notifications whose callback was called, and those whose call has
    // returned; m_notified told as each returns.
    uint64_t m_notificationsBegun = 0;
    uint64_t m_notificationsEnded = 0;
    std::condition_variable m_notified;

    vrk::sdk::TriggerNotifier m_triggers;
    const Hooks m_hooks;
};
