#include "AcquisitionEngine.h"

#include <vrk_driver/QelDriver.h>
#include <vrk_driver/QelDriverFactory.h>
#include <vrk_seq/customSequenceInfo.h>
#include <vrk_seq/focusInfo.h>
#include <vrk_seq/shootInfo.h>
#include <vrk_utils/DataBlock.h>
#include <vrk_utils/VrkTypes.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "LineRecordTranslation.h"
#include "MissingBoardReport.h"
#include "ProbeDescriptionFile.h"

namespace {

constexpr int kMegabyte = 1048576;
constexpr const char* kProbeFileName = "probes.xml";
// No transducer element is a centimetre wide; a wider pitch only makes
// delays across the aperture that no line can wait for (and that overflow
// the delay arithmetic long before).
constexpr int kMaxPitchMicrons = 10000;
// Sound speeds of the media a transducer can meet, in m/s (air to the
// fastest solids), as the imaging modes take them: a line's timing, size and
// delays are built from its speed, and one outside gives lines of no samples
// or timing that runs away.
constexpr int kMinSoundSpeed = 300;
constexpr int kMaxSoundSpeed = 12000;
// Each sync code has two bits of the board's sync control word.
constexpr int kMaxSyncCode = 3;

void report(const char* text) {
    std::fputs(text, stderr);
}

bool soundSpeedAccepted(const char* operation, const char* which, int32_t speed) {
    if (speed >= kMinSoundSpeed && speed <= kMaxSoundSpeed) {
        return true;
    }
    std::fprintf(stderr, "%s(): %s sound speed %d m/s outside %d to %d m/s\n", operation, which,
                 speed, kMinSoundSpeed, kMaxSoundSpeed);
    return false;
}

}  // namespace

AcquisitionEngine::AcquisitionEngine(Hooks hooks) : m_hooks(std::move(hooks)) {
    m_probe.id = -1;
}

AcquisitionEngine::~AcquisitionEngine() {
    takeDown();
    if (m_takeDownThread.joinable()) {
        m_takeDownThread.join();
    }
}

bool AcquisitionEngine::initializedLocked() const {
    return m_driver != nullptr && m_driver->isOpen() && m_cineMemory.getSize() != 0;
}

bool AcquisitionEngine::runningLocked() const {
    return m_driver != nullptr && m_driver->isRunning();
}

AcquisitionEngine::Lifecycle AcquisitionEngine::lifecycleLocked() const {
    if (m_lifecycle.goingDown()) {
        return Lifecycle::GoingDown;
    }
    if (runningLocked()) {
        return Lifecycle::Running;
    }
    return initializedLocked() ? Lifecycle::Up : Lifecycle::Down;
}

AcquisitionEngine::Lifecycle AcquisitionEngine::lifecycle() {
    auto access = driverAccess();
    return lifecycleLocked();
}

bool AcquisitionEngine::electronicsReady(const char* operation) {
    if (!m_lifecycle.notGoingDown(operation)) {
        return false;
    }
    if (initializedLocked()) {
        return true;
    }
    if (m_refusedUninitialized.insert(operation).second) {
        std::fprintf(stderr, "%s(): electronics not initialized\n", operation);
    }
    return false;
}

void AcquisitionEngine::leftLock(Step step) {
    const auto& hook = callingBack() ? m_hooks.callbackLeftLock : m_hooks.leftLock;
    if (hook) {
        hook(step);
    }
}

vrk::sdk::EngineLifecycle::Turn AcquisitionEngine::turnFor(const char* operation) {
    return m_lifecycle.take(operation, !callingBack());
}

bool AcquisitionEngine::init(const char* settingsPath, int pciVersion, int generation,
                             int powerVariant, int use64Channels, int ddr, int firmwareVariant,
                             int cineMegabytes) {
    const auto turn = turnFor("init");
    if (!turn) {
        return false;
    }
    auto access = driverAccess();
    if (m_lifecycle.goingDown()) {
        // A callback cannot wait for a takedown that waits for it.
        if (callingBack()) {
            report("init(): the system is going down\n");
            return false;
        }
        access.unlock();
        leftLock(Step::InitAwaitingTakeDown);
        access.lock();
        m_lifecycle.awaitDown(access);
    }
    // Checked before anything changes, so that a refused call leaves the
    // running system exactly as it was.
    if (initializedLocked()) {
        report("init(): module is already initialized\n");
        return false;
    }
    m_refusedUninitialized.clear();
    std::string path = settingsPath != nullptr ? settingsPath : "";
    // File names are appended to the settings path directly.
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    m_settingsPath = path;

    std::unique_ptr<QelDriver> driver(QelDriverFactory::newDriver(generation));
    if (!driver) {
        return false;
    }
    // A driver left over from an init that failed half-way may still hold
    // the board open; the new one could not open it then.
    if (m_driver != nullptr && m_driver->isOpen()) {
        m_driver->shutdown(true);
    }
    replaceDriver(std::move(driver));
    m_sequenceAccepted = false;
    m_description = Description::None;
    m_ringLoaded = false;

    m_driver->setSettingsPaths(m_settingsPath.c_str(), m_settingsPath.c_str());
    const int powerVersion = generation == 3 ? 4 : (powerVariant != 0 ? 3 : 2);
    m_driver->setConfiguration(pciVersion, powerVersion, use64Channels != 0 ? 64 : 32, ddr);
    if (!m_driver->init(true)) {
        report(vrk::sdk::missingBoardReport(std::getenv("VRK_SIMULATED_BOARD"),
                                            m_driver->getLastError())
                   .c_str());
        return false;
    }
    // Firmware of another generation would not come up on the board, and
    // the client would learn no more than that it could not be loaded.
    const int boardGeneration = m_driver->getBoardGeneration();
    if (boardGeneration != 0 && boardGeneration != generation) {
        std::fprintf(stderr, "init(): the board is of generation %d, not %d\n", boardGeneration,
                     generation);
        return false;
    }
    if (!m_driver->loadFirmware(true, firmwareVariant == 2, false, false)) {
        // The driver's account names the step and the file that failed.
        std::fprintf(stderr, "init(): could not load firmware: %s\n",
                     m_driver->getLastError().c_str());
        return false;
    }
    if (!m_collectionMemory.create(kCollectionBytes, m_driver->getWinDriverHandle())) {
        report("failed creating collection memory\n");
        return false;
    }
    // The size in bytes must fit the memory's int.
    if (cineMegabytes <= 0 || cineMegabytes > INT_MAX / kMegabyte ||
        !m_cineMemory.create(cineMegabytes * kMegabyte)) {
        std::fprintf(stderr, "init(): could not create %d MB cine memory\n", cineMegabytes);
        return false;
    }
    if (!m_sequencer.Create(m_driver.get(), &m_collectionMemory, &m_cineMemory, nullptr)) {
        report("init(): sequencer could not be created\n");
        return false;
    }
    // Nothing refers to an earlier driver any more.
    m_sequencerOnDriver = true;
    m_sequencerDriver.reset();
    m_driver->disableDriver(false);
    return true;
}

void AcquisitionEngine::replaceDriver(std::unique_ptr<QelDriver> driver) {
    if (m_sequencerOnDriver) {
        m_sequencerDriver = std::move(m_driver);
        m_sequencerOnDriver = false;
    }
    m_driver = std::move(driver);
}

int AcquisitionEngine::driverObjects() const {
    return (m_driver != nullptr ? 1 : 0) + (m_sequencerDriver != nullptr ? 1 : 0);
}

bool AcquisitionEngine::collecting() const {
    return m_collector.isRunning();
}

bool AcquisitionEngine::notifyingTriggers() {
    return m_triggers.running();
}

bool AcquisitionEngine::shutdown() {
    {
        auto access = driverAccess();
        m_refusedUninitialized.clear();
    }
    switch (takeSystemDown()) {
        case TakeDown::Closed:
        case TakeDown::Marked:
            return true;
        case TakeDown::CloseFailed:
            return false;
        case TakeDown::NothingOpen:
            report("shutdown(): electronics not initialized\n");
            return false;
        case TakeDown::AlreadyGoingDown:
            break;
    }
    report("shutdown(): the system is already going down\n");
    return false;
}

bool AcquisitionEngine::callingBack() const {
    return m_collector.onOwnThread() || m_triggers.onOwnThread();
}

void AcquisitionEngine::stopTriggers() {
    // A callback must not wait for the trigger thread: that may be waiting
    // for the frame callback to return, or be the caller itself.
    if (callingBack()) {
        m_triggers.requestStop();
    } else {
        m_triggers.stop();
    }
}

bool AcquisitionEngine::takeDown() {
    const TakeDown outcome = takeSystemDown();
    return outcome == TakeDown::Closed || outcome == TakeDown::Marked;
}

void AcquisitionEngine::markGoingDownLocked() {
    m_lifecycle.markGoingDown();
    if (runningLocked()) {
        m_driver->stop();
        m_sequencer.ReleaseTransfer();
    }
    // Silenced first: a start that the controlling thread makes outside the
    // lock then either comes before and is halted here, or is refused, also
    // once the takedown has ended.
    m_collector.silence(true);
    // Also when the board stopped by itself.
    m_collector.halt();
    std::lock_guard callbacks(m_callbackMutex);
    m_triggersSilenced = true;
}

AcquisitionEngine::TakeDown AcquisitionEngine::takeSystemDown() {
    const bool onCallback = callingBack();
    // A callback's takedown is a stop: it goes ahead without the turn, and
    // the change holding it is refused at its next step.
    vrk::sdk::EngineLifecycle::Turn turn;
    if (!onCallback) {
        turn = turnFor("shutdown");
    }
    bool open;
    {
        auto access = driverAccess();
        if (m_lifecycle.goingDown()) {
            if (onCallback) {
                return TakeDown::AlreadyGoingDown;
            }
            // The takedown under way waits for nothing of this thread.
            m_lifecycle.awaitDown(access);
            return TakeDown::Closed;
        }
        open = m_driver != nullptr && m_driver->isOpen();
        markGoingDownLocked();
        if (onCallback && m_takeDownThread.joinable()) {
            // The last takedown's thread has done all but return.
            m_takeDownThread.join();
        }
    }
    if (onCallback) {
        // The rest waits for the callbacks in progress, this one among them.
        try {
            m_takeDownThread = std::thread([this, open] { finishTakeDown(open); });
            return open ? TakeDown::Marked : TakeDown::NothingOpen;
        } catch (const std::system_error&) {
            report("shutdown(): no thread to take the system down: it goes down at once\n");
        }
    }
    return finishTakeDown(open);
}

AcquisitionEngine::TakeDown AcquisitionEngine::finishTakeDown(bool open) {
    // The poll thread is at rest and no callback call begins; a callback in
    // progress may still read its frame (unless this is that callback), and
    // the trigger thread may still be in its poll.
    m_collector.awaitCallback();
    stopTriggers();
    TakeDown outcome = TakeDown::NothingOpen;
    {
        auto access = driverAccess();
        m_collectionMemory.destroy();
        m_cineMemory.destroy();
        m_sequenceAccepted = false;
        m_description = Description::None;
        m_ringLoaded = false;
        // The probe goes with the system: a new bring-up selects one again.
        m_probe = QelProbe{};
        m_probe.id = -1;
        if (m_driver != nullptr && m_driver->shutdown(true)) {
            outcome = open ? TakeDown::Closed : TakeDown::NothingOpen;
        } else if (open) {
            outcome = TakeDown::CloseFailed;
        }
        m_lifecycle.markDown();
        m_collector.silence(false);
        {
            std::lock_guard callbacks(m_callbackMutex);
            m_triggersSilenced = false;
        }
    }
    m_lifecycle.notifyDown();
    return outcome;
}

bool AcquisitionEngine::isInitialized() {
    const Lifecycle now = lifecycle();
    return now == Lifecycle::Up || now == Lifecycle::Running;
}

bool AcquisitionEngine::isImaging() {
    return lifecycle() == Lifecycle::Running;
}

bool AcquisitionEngine::describeProbeOn(const char* operation, int connector, QelProbe& described) {
    if (!electronicsReady(operation)) {
        return false;
    }
    // The probe is described by its entry alone: nothing of a probe looked
    // up before may stay in fields the entry leaves out.
    described = QelProbe{};
    const int code = m_driver->getProbeCode(connector);
    const std::string path = m_settingsPath + kProbeFileName;
    if (!vrk::sdk::readProbeDescription(code, path.c_str(), &described)) {
        std::fprintf(stderr, "activateProbeConnector(): no valid probe plugged into connector %d\n",
                     connector);
        return false;
    }
    return true;
}

bool AcquisitionEngine::activateProbeConnector(int connector) {
    auto access = driverAccess();
    QelProbe described;
    if (!describeProbeOn("activateProbeConnector", connector, described)) {
        return false;
    }
    // A geometry the sequencer and the focus builder cannot work with is
    // refused here, before anything is built on it.
    const char* invalid = nullptr;
    if (described.elements < 1) {
        invalid = "elements";
    } else if (described.pitch < 1 || described.pitch > kMaxPitchMicrons) {
        invalid = "pitch";
    } else if (described.radius < 0) {
        invalid = "radius";
    } else if (described.type != PROBE_CURVED && described.type != PROBE_LINEAR &&
               described.type != PROBE_PHASED) {
        invalid = "type";
    }
    if (invalid != nullptr) {
        std::fprintf(stderr, "activateProbeConnector(): probe %.*s has an invalid %s\n",
                     static_cast<int>(sizeof described.name), described.name, invalid);
        return false;
    }
    m_probe = described;
    m_sequencer.AssignProbe(&m_probe);
    m_driver->assignProbe(m_probe);
    return m_driver->selectProbeConnector(connector);
}

bool AcquisitionEngine::getProbeName(int connector, char* buffer, int length) {
    auto access = driverAccess();
    QelProbe described;
    if (!describeProbeOn("getProbeName", connector, described)) {
        return false;
    }
    const size_t nameLength = strnlen(described.name, sizeof described.name);
    if (buffer == nullptr || length < 0 || nameLength >= static_cast<size_t>(length)) {
        report("getProbeName(): buffer length too small for probe name\n");
        return false;
    }
    std::memcpy(buffer, described.name, nameLength);
    buffer[nameLength] = '\0';
    return true;
}

int AcquisitionEngine::getProbeCode(int connector) {
    auto access = driverAccess();
    if (!electronicsReady("getProbeCode")) {
        return -1;
    }
    return m_driver->getProbeCode(connector);
}

int AcquisitionEngine::getProbeNumElements() {
    auto access = driverAccess();
    if (m_probe.id == -1) {
        report("getProbeNumElements(): no probe selected\n");
        return -1;
    }
    return m_probe.elements;
}

int AcquisitionEngine::getProbeCenterFreq() {
    auto access = driverAccess();
    if (m_probe.id == -1) {
        report("getProbeCenterFreq(): no probe selected\n");
        return -1;
    }
    return m_probe.centerFrequency;
}

bool AcquisitionEngine::sequenceChangeAllowed(const char* operation) {
    if (runningLocked()) {
        std::fprintf(stderr, "%s(): imaging must first be stopped\n", operation);
        return false;
    }
    return true;
}

bool AcquisitionEngine::beginSequence() {
    const auto turn = turnFor("beginSequence");
    if (!turn) {
        return false;
    }
    auto access = driverAccess();
    if (!sequenceChangeAllowed("beginSequence")) {
        return false;
    }
    if (m_probe.id == -1) {
        report("beginSequence(): no probe selected\n");
        return false;
    }
    if (!electronicsReady("beginSequence")) {
        return false;
    }
    // The data block layout and DMA chain are about to be rebuilt.
    m_sequenceAccepted = false;
    m_description = m_sequencer.BeginSequence(true) ? Description::Begun : Description::None;
    return m_description == Description::Begun;
}

bool AcquisitionEngine::sequenceBegun(const char* operation) {
    // The sequencer would only say that no entry exists for the line, or
    // take entries that beginSequence then drops, which leaves the client
    // guessing; after the end, the sequence's tables are what the board is
    // sent, as they were ended.
    switch (m_description) {
        case Description::Begun:
            return true;
        case Description::None:
            std::fprintf(stderr, "%s(): no sequence begun: call beginSequence() first\n",
                         operation);
            return false;
        case Description::Ended:
            break;
    }
    std::fprintf(stderr, "%s(): the sequence has ended: call beginSequence() first\n", operation);
    return false;
}

bool AcquisitionEngine::addTransmit(ravoTransmitParams transmit) {
    const auto turn = turnFor("addTransmit");
    if (!turn) {
        return false;
    }
    auto access = driverAccess();
    if (!sequenceChangeAllowed("addTransmit") || !electronicsReady("addTransmit") ||
        !sequenceBegun("addTransmit") ||
        !soundSpeedAccepted("addTransmit", "transmit", transmit.soundSpeed)) {
        return false;
    }
    shootInfo shoot = vrk::sdk::translateTransmit(transmit);
    return m_sequencer.AddShoot(&shoot, vrk::sdk::flagSet(transmit.extendedTransmit));
}

bool AcquisitionEngine::addReceive(ravoReceiveParams receive) {
    const auto turn = turnFor("addReceive");
    if (!turn) {
        return false;
    }
    auto access = driverAccess();
    if (!sequenceChangeAllowed("addReceive") || !electronicsReady("addReceive") ||
        !sequenceBegun("addReceive") ||
        !soundSpeedAccepted("addReceive", "receive", receive.soundSpeed)) {
        return false;
    }
    focusInfo focus = vrk::sdk::translateReceive(receive);
    std::vector<int32_t> widerDelays;
    vrk::sdk::boundReceiveDelays(focus, widerDelays);
    return m_sequencer.AddFocus(&focus, receive.curveDepth,
                                vrk::sdk::flagSet(receive.useApertureCurve));
}

int AcquisitionEngine::addLine(ravoDataFormat format, ravoTransmitParams transmit,
                               ravoReceiveParams receive) {
    const auto turn = turnFor("addLine");
    if (!turn) {
        return -1;
    }
    auto access = driverAccess();
    if (!sequenceChangeAllowed("addLine")) {
        return -1;
    }
    if (!vrk::sdk::isDataFormat(format)) {
        std::fprintf(stderr, "addLine(): unknown data format %d\n", static_cast<int>(format));
        return -1;
    }
    const int lineType = vrk::sdk::lineTypeOf(format);
    const customSequenceInfo options = vrk::sdk::translateLineOptions(transmit, receive);
    if (!electronicsReady("addLine")) {
        return -1;
    }
    if (!sequenceBegun("addLine")) {
        return -1;
    }
    // The receive's speed times every line; the transmit's builds the
    // line's own transmit entry, when it makes one.
    if ((options.shootIndex == -1 &&
         !soundSpeedAccepted("addLine", "transmit", transmit.soundSpeed)) ||
        !soundSpeedAccepted("addLine", "receive", receive.soundSpeed)) {
        return -1;
    }
    // A divider the record cannot hold would leave the board sampling at
    // another rate than the line is sized for.
    const int maxDecimation = m_sequencer.MaxDecimation(lineType);
    if (options.decimation < 0 || options.decimation > maxDecimation) {
        std::fprintf(stderr, "addLine(): decimation %d outside 0 to %d for data format %d\n",
                     options.decimation, maxDecimation, static_cast<int>(format));
        return -1;
    }
    // A value cut to its field would give the board a line other than the
    // one described, and frames of another size than the one reported.
    if (const char* field = m_sequencer.UnfitLineField(lineType, options)) {
        std::fprintf(stderr, "addLine(): value out of range for the line field %s\n", field);
        return -1;
    }
    m_sequenceAccepted = false;
    shootInfo shoot = vrk::sdk::translateTransmit(transmit);
    focusInfo focus = vrk::sdk::translateReceive(receive);
    std::vector<int32_t> widerDelays;
    vrk::sdk::boundReceiveDelays(focus, widerDelays);
    return m_sequencer.AddCustomLine(lineType, &focus, &shoot, options);
}

int AcquisitionEngine::endSequence() {
    const auto turn = turnFor("endSequence");
    if (!turn) {
        return -1;
    }
    int frameSize;
    uint64_t generation;
    {
        auto access = driverAccess();
        if (!sequenceChangeAllowed("endSequence") || !electronicsReady("endSequence")) {
            return -1;
        }
        generation = m_lifecycle.generation();
        m_sequenceAccepted = false;
        frameSize = m_sequencer.EndSequence();
        if (m_sequencer.SequenceEnded()) {
            m_description = Description::Ended;
        }
        if (frameSize == -1) {
            return -1;
        }
        m_ringLoaded = true;
        m_ringFrameSize = frameSize;
        m_ringFrameCount = m_sequencer.GetFrameCount();
    }
    leftLock(Step::EndAttachingCollector);
    // Outside the lock, like every change of the collector; waits for no
    // callback. Blocks that a takedown has freed meanwhile are attached
    // only to be refused below: no run starts from them.
    const bool attached = m_collector.attach(&m_sequencer);
    // A frame too large for the memories would run without ever arriving.
    const bool collectable = attached && m_collector.collectable();
    leftLock(Step::EndAccepting);
    auto access = driverAccess();
    // A takedown since has freed what the sequence was loaded into.
    if (!m_lifecycle.sameSystem("endSequence", generation)) {
        return -1;
    }
    if (!collectable) {
        report("endSequence(): collection could not be initialized\n");
        return -1;
    }
    m_sequenceAccepted = true;
    return frameSize;
}

void AcquisitionEngine::clearTGCs() {
    auto access = driverAccess();
    m_sequencer.ClearTGCs();
}

bool AcquisitionEngine::addTGC(double gain) {
    auto access = driverAccess();
    if (!electronicsReady("addTGC")) {
        return false;
    }
    return m_sequencer.AddTGC(gain);
}

bool AcquisitionEngine::addTGC(const TGC_CURVE* curve, int depth) {
    if (curve == nullptr) {
        report("addTGC(): no gain curve given\n");
        return false;
    }
    auto access = driverAccess();
    if (!electronicsReady("addTGC")) {
        return false;
    }
    return m_sequencer.AddTGC(
        VRK_CURVE(curve->top, curve->middle, curve->bottom, curve->middlePosition), depth);
}

bool AcquisitionEngine::loadCompressionTable(char* data, int length) {
    auto access = driverAccess();
    if (!electronicsReady("loadCompressionTable")) {
        return false;
    }
    return m_sequencer.LoadCompressionTable(data, length);
}

bool AcquisitionEngine::setPower(int power, int maxPlusVoltage, int maxMinusVoltage) {
    auto access = driverAccess();
    if (!electronicsReady("setPower")) {
        return false;
    }
    return m_sequencer.SetPower(power, maxPlusVoltage, maxMinusVoltage);
}

bool AcquisitionEngine::runAllowed() {
    if (runningLocked()) {
        report("runImage(): pipeline already running\n");
        return false;
    }
    if (!electronicsReady("runImage")) {
        return false;
    }
    // Without an accepted sequence there is no DMA chain to run, and after
    // shutdown no memory for one.
    if (!m_sequenceAccepted) {
        report("runImage(): no sequence loaded\n");
        return false;
    }
    return true;
}

bool AcquisitionEngine::runImage(bool alignPhase) {
    const auto turn = turnFor("runImage");
    if (!turn) {
        return false;
    }
    uint64_t generation;
    {
        auto access = driverAccess();
        if (!runAllowed()) {
            return false;
        }
        generation = m_lifecycle.generation();
    }
    leftLock(Step::RunAwaitingCallback);
    // A callback that stopped imaging from within may still read its frame
    // in the cine memory: the memories are erased once it has returned
    // (at once when this is that callback).
    m_collector.awaitCallback();
    uint64_t term;
    {
        auto access = driverAccess();
        // A takedown a callback began meanwhile.
        if (!m_lifecycle.sameSystem("runImage", generation)) {
            return false;
        }
        // The collector finds a run by its frame numbers 0 and 1; frames of
        // an earlier run must not be taken for them. The cine memory, which
        // the collector only writes, is erased once the run is sure to
        // start: a callback's run refused meanwhile leaves its frame.
        m_collectionMemory.erase();
        term = m_collector.term();
    }
    leftLock(Step::RunStartingCollector);
    // Refused once a takedown has begun since the collection memory was
    // erased: the collector must not run over memories it may have freed.
    if (!m_collector.start(term)) {
        auto access = driverAccess();
        if (m_lifecycle.sameSystem("runImage", generation)) {
            report("runImage(): collector could not be started\n");
        }
        return false;
    }
    leftLock(Step::RunStartingBoard);
    bool chained = false;
    bool started = false;
    {
        auto access = driverAccess();
        // A takedown begun since the collector started has halted it.
        if (!m_lifecycle.sameSystem("runImage", generation)) {
            return false;
        }
        // Within the turn, no other run has started the board: the chain
        // set up here is the one no board walks yet.
        m_sequencer.SetupForTransfer(true);
        // Address 0 means the descriptor chain could not be built or locked:
        // the board must not be sent to walk a chain at bus address 0.
        const int firstDescriptor = m_sequencer.GetFirstDMAAddr();
        chained = firstDescriptor != 0;
        if (chained) {
            // No frame of this run has been collected yet: the board has not
            // made one since the collection memory was erased.
            m_cineMemory.erase();
            m_sequencer.initMotorParams(0);
            started = m_driver->run(firstDescriptor, true, alignPhase);
        }
        if (!started) {
            m_sequencer.ReleaseTransfer();
            // The run made no frame: no callback to wait for.
            m_collector.halt();
        }
    }
    if (!started) {
        report(chained ? "runImage(): error starting pipeline\n"
                       : "runImage(): no DMA chain to run\n");
        return false;
    }
    return true;
}

bool AcquisitionEngine::stopImage() {
    const bool onCallback = callingBack();
    // A callback's stop takes effect at once, without the turn.
    vrk::sdk::EngineLifecycle::Turn turn;
    if (!onCallback) {
        turn = turnFor("stopImage");
    }
    bool stopped = false;
    {
        auto access = driverAccess();
        if (m_lifecycle.goingDown()) {
            report("stopImage(): the system is going down\n");
        } else if (!runningLocked()) {
            report("stopImage(): pipeline is not running\n");
        } else {
            m_driver->stop();
            m_sequencer.ReleaseTransfer();
            // No callback call begins once this returns; from within either
            // callback nothing more is waited for.
            m_collector.halt();
            stopped = true;
        }
        if (onCallback) {
            return stopped;
        }
    }
    leftLock(Step::StopAwaitingCallback);
    // Whoever stopped imaging (this call, a callback or a takedown), once
    // this returns no frame callback runs until the next run.
    m_collector.awaitCallback();
    return stopped;
}

void AcquisitionEngine::setCallback(Callback callback, void* user) {
    // From a callback it is one step that waits for nothing, like a stop:
    // made at once, without the turn.
    const bool onCallback = callingBack();
    vrk::sdk::EngineLifecycle::Turn turn;
    if (!onCallback) {
        turn = turnFor("setCallback");
    }
    // The calls of either thread begun with the callback replaced: only
    // these are waited for, not the new callback's that follow, so that the
    // wait lasts one call at most.
    uint64_t frameCalls = 0;
    uint64_t notifications = 0;
    {
        std::lock_guard lock(m_callbackMutex);
        m_callback = callback;
        m_user = user;
        frameCalls = m_collector.setCallback(callback, user);
        notifications = m_notificationsBegun;
    }
    leftLock(Step::CallbackStored);
    // The controlling thread may free what the callback it replaced used,
    // on either thread that calls it; a callback must not wait for the other
    // callback's thread.
    if (!onCallback) {
        leftLock(Step::CallbackAwaiting);
        m_collector.awaitCallsEnded(frameCalls);
        awaitNotifications(notifications);
    }
}

void AcquisitionEngine::awaitNotifications(uint64_t notifications) {
    std::unique_lock lock(m_callbackMutex);
    m_notified.wait(lock, [this, notifications] { return m_notificationsEnded >= notifications; });
}

int AcquisitionEngine::getFrameSize() {
    auto access = driverAccess();
    return m_ringLoaded ? m_ringFrameSize : m_sequencer.GetFrameSize();
}

int AcquisitionEngine::getMaxFrameCount() {
    auto access = driverAccess();
    return m_ringLoaded ? m_ringFrameCount : m_sequencer.GetFrameCount();
}

int AcquisitionEngine::getCollectedFrameCount() {
    auto access = driverAccess();
    // After shutdown the data blocks still point into the freed memories.
    if (m_lifecycle.goingDown() || m_cineMemory.getSize() == 0) {
        report("getCollectedFrameCount(): no valid data blocks\n");
        return 0;
    }
    return m_sequencer.getCollectedFrameCount(0);
}

double AcquisitionEngine::getFrameRate() {
    auto access = driverAccess();
    return m_sequencer.GetTimerFR();
}

unsigned char* AcquisitionEngine::getCineStart() {
    auto access = driverAccess();
    const std::vector<DataBlock*>* blocks = m_sequencer.GetDatablocks();
    if (m_lifecycle.goingDown() || blocks == nullptr || blocks->empty() ||
        blocks->front() == nullptr || m_cineMemory.getSize() == 0) {
        report("getCineStart(): no valid data blocks\n");
        return nullptr;
    }
    return blocks->front()->GetBegin(false);
}

bool AcquisitionEngine::setSyncSignals(int inputSync, int outputSync, int third) {
    const auto turn = turnFor("setSyncSignals");
    if (!turn) {
        return false;
    }
    auto access = driverAccess();
    if (!electronicsReady("setSyncSignals")) {
        return false;
    }
    if (m_driver->isRunning()) {
        report("setSyncSignals(): imaging must first be stopped\n");
        return false;
    }
    // Every table is sent again: half a sequence must not be.
    if (m_description == Description::Begun) {
        report("setSyncSignals(): a sequence is being described: call endSequence() first\n");
        return false;
    }
    // The board's sync control word gives each code two bits: a larger one
    // would change its neighbour's, and the third's would be cut.
    const struct {
        const char* name;
        int value;
    } codes[] = {{"input sync", inputSync}, {"output sync", outputSync}, {"third", third}};
    for (const auto& code : codes) {
        if (code.value < 0 || code.value > kMaxSyncCode) {
            std::fprintf(stderr, "setSyncSignals(): %s %d outside 0 to %d\n", code.name, code.value,
                         kMaxSyncCode);
            return false;
        }
    }
    m_sequencer.SetSyncSignals(inputSync, outputSync, third);
    if (!m_sequencer.Load(true)) {
        report("setSyncSignals(): tables could not be loaded\n");
        return false;
    }
    return true;
}

bool AcquisitionEngine::pollTrigger() {
    auto access = driverAccess();
    // A shutdown from within a callback does not wait for the trigger
    // thread, which may then still poll once.
    if (m_lifecycle.goingDown() || m_driver == nullptr || !m_driver->isOpen() ||
        m_driver->pollBncInputs() == 0) {
        return false;
    }
    m_driver->acknowledgeInterrupt();
    return true;
}

void AcquisitionEngine::notifyTrigger() {
    leftLock(Step::NotificationBeginning);
    Callback callback;
    void* user;
    {
        // The notification begins here, under the lock that a replacement
        // of the callback and every stop take: one made since the trigger
        // was found (a callback's enableSyncNotify(false), which does not
        // wait for this thread, among them) comes first, and no
        // notification begins once it has returned. One made later finds
        // this one in progress.
        std::lock_guard lock(m_callbackMutex);
        if (m_triggersSilenced || m_triggers.stopAsked() || m_callback == nullptr) {
            return;
        }
        callback = m_callback;
        user = m_user;
        ++m_notificationsBegun;
    }
    leftLock(Step::NotificationBegun);
    callback(user, nullptr, 0);
    {
        std::lock_guard lock(m_callbackMutex);
        ++m_notificationsEnded;
    }
    m_notified.notify_all();
}

bool AcquisitionEngine::enableSyncNotify(bool enable) {
    const bool onCallback = callingBack();
    if (!enable) {
        // From a callback a stop, made at once without the turn.
        vrk::sdk::EngineLifecycle::Turn turn;
        if (!onCallback) {
            turn = turnFor("enableSyncNotify");
        }
        leftLock(Step::TriggersStopping);
        stopTriggers();
        leftLock(Step::TriggersStopped);
        return true;
    }
    const auto turn = turnFor("enableSyncNotify");
    if (!turn) {
        return false;
    }
    {
        auto access = driverAccess();
        if (!electronicsReady("enableSyncNotify")) {
            return false;
        }
        // Under the lock, so that a takedown, which begins under it, finds
        // the thread started and stops it. Starting waits for nothing that
        // takes the lock: the trigger thread takes it only in its loop.
        if (!m_triggers.start([this] { return pollTrigger(); }, [this] { notifyTrigger(); })) {
            report("enableSyncNotify(): trigger thread could not be started\n");
            return false;
        }
    }
    leftLock(Step::TriggersStarted);
    return true;
}

bool AcquisitionEngine::setDelayReadBack(const char* path) {
    if (path == nullptr) {
        report("setDelayReadBack(): no file name given\n");
        return false;
    }
    std::string name = path;
    auto access = driverAccess();
    if (!m_sequencer.SetDelayReadBack(name.data())) {
        std::fprintf(stderr, "setDelayReadBack(): cannot open %s for writing\n", path);
        return false;
    }
    return true;
}

void AcquisitionEngine::closeDelayReadBack() {
    auto access = driverAccess();
    m_sequencer.CloseDelayReadBack();
}

bool AcquisitionEngine::setupMotor(bool enable, int framesPerVolume, int stepsPerFrame) {
    auto access = driverAccess();
    return m_sequencer.SetupMotor(enable, framesPerVolume, stepsPerFrame);
}
