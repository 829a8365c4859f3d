#include <ravo/ravo.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "AcquisitionEngine.h"

namespace {

// The process's one engine and the number of live handles to it.
std::mutex g_engineMutex;
AcquisitionEngine* g_engine = nullptr;
int g_handles = 0;
// An engine whose last handle went inside one of its own callbacks, until it
// has gone down; it is destroyed on a thread of its own, once the callbacks
// in progress have returned. Guarded by g_engineMutex.
AcquisitionEngine* g_retiring = nullptr;
// Its callbacks have returned and it is being destroyed: it is no longer
// asked anything.
bool g_retiringQuiet = false;
// Calls that have an engine and have not returned; an engine is destroyed
// only once none is left. Guarded by g_engineMutex.
int g_callsInProgress = 0;
// Never destroyed: the thread that takes an engine down may still notify it
// while the process exits. Told when an engine has gone and when the calls
// in progress have returned.
std::condition_variable& g_retired = *new std::condition_variable;

// Returns once no call that found an engine is in progress.
void awaitCalls() {
    std::unique_lock lock(g_engineMutex);
    g_retired.wait(lock, [] { return g_callsInProgress == 0; });
}

void registerHandle() {
    std::unique_lock lock(g_engineMutex);
    ++g_handles;
    if (g_engine != nullptr) {
        return;
    }
    // The engine going down still holds the board: a new one comes up once
    // it is down, unless this is one of its callbacks, which it waits for.
    if (g_retiring != nullptr && (g_retiringQuiet || !g_retiring->callingBack())) {
        g_retired.wait(lock, [] { return g_retiring == nullptr; });
    }
    try {
        g_engine = new AcquisitionEngine;
    } catch (const std::system_error&) {
        std::fputs("ravo(): acquisition threads could not be started\n", stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("ravo(): out of memory\n", stderr);
    }
}

// Destroying the engine joins the threads that call the client's callback,
// which cannot happen on one of them: there the system goes down on a thread
// of its own once the callbacks in progress have returned.
void retire(std::unique_ptr<AcquisitionEngine> engine) {
    AcquisitionEngine* retiring = engine.get();
    {
        std::lock_guard lock(g_engineMutex);
        g_retiring = retiring;
    }
    try {
        std::thread([retiring] {
            retiring->takeDown();
            awaitCalls();
            {
                std::lock_guard lock(g_engineMutex);
                g_retiringQuiet = true;
            }
            // Outside the lock: a callback holds the collector's lock
            // when it asks for the engine.
            delete retiring;
            std::lock_guard lock(g_engineMutex);
            g_retiring = nullptr;
            g_retiringQuiet = false;
            g_retired.notify_all();
        }).detach();
        engine.release();
    } catch (const std::system_error&) {
        // Without a thread to take it down, the engine stays up for the
        // next handle rather than being destroyed under its own callback.
        std::fputs(
            "~ravo(): the system could not be taken down from within the callback: it "
            "stays up\n",
            stderr);
        std::lock_guard lock(g_engineMutex);
        g_retiring = nullptr;
        g_engine = engine.release();
    }
}

void releaseHandle() {
    std::unique_ptr<AcquisitionEngine> last;
    {
        std::lock_guard lock(g_engineMutex);
        if (--g_handles == 0) {
            last.reset(g_engine);
            g_engine = nullptr;
        }
    }
    if (last == nullptr) {
        return;
    }
    // Outside the lock: shutting down waits for a client callback in
    // progress, which may ask for the engine itself. Once it returns (from
    // within a callback: once the system is marked going down), no callback
    // call begins.
    last->takeDown();
    if (last->callingBack()) {
        retire(std::move(last));
        return;
    }
    awaitCalls();
}

// Calls an engine operation, or gives `failed` when the engine could not be
// made (or its last handle has gone). The engine stays until the call has
// returned.
template <typename Result, typename Operation>
Result forward(Result failed, Operation operation) {
    AcquisitionEngine* e;
    {
        std::lock_guard lock(g_engineMutex);
        e = g_engine;
        if (e == nullptr) {
            return failed;
        }
        ++g_callsInProgress;
    }
    struct Returned {
        ~Returned() {
            {
                std::lock_guard lock(g_engineMutex);
                --g_callsInProgress;
            }
            g_retired.notify_all();
        }
    } returned;
    return operation(*e);
}

}  // namespace

ravo::ravo() {
    registerHandle();
}

ravo::ravo(const ravo&) {
    registerHandle();
}

ravo::~ravo() {
    releaseHandle();
}

ravo& ravo::operator=(const ravo&) {
    return *this;
}

bool ravo::init(const char* settingsPath, int pciVersion, int generation, int powerVariant,
                int use64Channels, int ddr, int firmwareVariant, int cineMegabytes) {
    return forward(false, [&](AcquisitionEngine& e) {
        return e.init(settingsPath, pciVersion, generation, powerVariant, use64Channels, ddr,
                      firmwareVariant, cineMegabytes);
    });
}

bool ravo::shutdown() {
    return forward(false, [](AcquisitionEngine& e) { return e.shutdown(); });
}

bool ravo::isInitialized() {
    return forward(false, [](AcquisitionEngine& e) { return e.isInitialized(); });
}

bool ravo::isImaging() {
    return forward(false, [](AcquisitionEngine& e) { return e.isImaging(); });
}

bool ravo::activateProbeConnector(int connector) {
    return forward(false,
                   [&](AcquisitionEngine& e) { return e.activateProbeConnector(connector); });
}

bool ravo::getProbeName(int connector, char* buffer, int length) {
    return forward(false,
                   [&](AcquisitionEngine& e) { return e.getProbeName(connector, buffer, length); });
}

int ravo::getProbeCode(int connector) {
    return forward(-1, [&](AcquisitionEngine& e) { return e.getProbeCode(connector); });
}

int ravo::getProbeNumElements() {
    return forward(-1, [](AcquisitionEngine& e) { return e.getProbeNumElements(); });
}

int ravo::getProbeCenterFreq() {
    return forward(-1, [](AcquisitionEngine& e) { return e.getProbeCenterFreq(); });
}

bool ravo::beginSequence() {
    return forward(false, [](AcquisitionEngine& e) { return e.beginSequence(); });
}

bool ravo::addTransmit(ravoTransmitParams transmit) {
    return forward(false, [&](AcquisitionEngine& e) { return e.addTransmit(transmit); });
}

bool ravo::addReceive(ravoReceiveParams receive) {
    return forward(false, [&](AcquisitionEngine& e) { return e.addReceive(receive); });
}

int ravo::addLine(ravoDataFormat format, ravoTransmitParams transmit, ravoReceiveParams receive) {
    return forward(-1, [&](AcquisitionEngine& e) { return e.addLine(format, transmit, receive); });
}

int ravo::endSequence() {
    return forward(-1, [](AcquisitionEngine& e) { return e.endSequence(); });
}

void ravo::clearTGCs() {
    forward(0, [](AcquisitionEngine& e) {
        e.clearTGCs();
        return 0;
    });
}

bool ravo::addTGC(double gain) {
    return forward(false, [&](AcquisitionEngine& e) { return e.addTGC(gain); });
}

bool ravo::addTGC(TGC_CURVE* curve, int depth) {
    return forward(false, [&](AcquisitionEngine& e) { return e.addTGC(curve, depth); });
}

bool ravo::loadCompressionTable(char* data, int length) {
    return forward(false,
                   [&](AcquisitionEngine& e) { return e.loadCompressionTable(data, length); });
}

bool ravo::setPower(int power, int maxPlusVoltage, int maxMinusVoltage) {
    return forward(false, [&](AcquisitionEngine& e) {
        return e.setPower(power, maxPlusVoltage, maxMinusVoltage);
    });
}

bool ravo::runImage(bool alignPhase) {
    return forward(false, [&](AcquisitionEngine& e) { return e.runImage(alignPhase); });
}

bool ravo::stopImage() {
    return forward(false, [](AcquisitionEngine& e) { return e.stopImage(); });
}

void ravo::setCallback(FrameCallback callback, void* user) {
    forward(0, [&](AcquisitionEngine& e) {
        e.setCallback(callback, user);
        return 0;
    });
}

int ravo::getFrameSize() {
    return forward(-1, [](AcquisitionEngine& e) { return e.getFrameSize(); });
}

int ravo::getMaxFrameCount() {
    return forward(-1, [](AcquisitionEngine& e) { return e.getMaxFrameCount(); });
}

int ravo::getCollectedFrameCount() {
    return forward(0, [](AcquisitionEngine& e) { return e.getCollectedFrameCount(); });
}

double ravo::getFrameRate() {
    return forward(0.0, [](AcquisitionEngine& e) { return e.getFrameRate(); });
}

unsigned char* ravo::getCineStart() {
    return forward(static_cast<unsigned char*>(nullptr),
                   [](AcquisitionEngine& e) { return e.getCineStart(); });
}

bool ravo::setSyncSignals(int inputSync, int outputSync, int third) {
    return forward(false, [&](AcquisitionEngine& e) {
        return e.setSyncSignals(inputSync, outputSync, third);
    });
}

bool ravo::enableSyncNotify(bool enable) {
    return forward(false, [&](AcquisitionEngine& e) { return e.enableSyncNotify(enable); });
}

bool ravo::setDelayReadBack(const char* path) {
    return forward(false, [&](AcquisitionEngine& e) { return e.setDelayReadBack(path); });
}

void ravo::closeDelayReadBack() {
    forward(0, [](AcquisitionEngine& e) {
        e.closeDelayReadBack();
        return 0;
    });
}

bool ravo::setupMotor(bool enable, int framesPerVolume, int stepsPerFrame) {
    return forward(false, [&](AcquisitionEngine& e) {
        return e.setupMotor(enable, framesPerVolume, stepsPerFrame);
    });
}
