#include <ravo/ravo.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "AcquisitionEngine.h"
#include "EngineHandles.h"

namespace {

// The process's engine and the number of live handles to it. Guarded by
// g_engineMutex, as is all below. The containers and the condition are never
// destroyed: the thread that takes an engine down may still use them while
// the process exits.
std::mutex g_engineMutex;
AcquisitionEngine* g_engine = nullptr;
int g_handles = 0;
// Engines whose last handle has gone, until they are destroyed: each goes
// down, waits for the calls that found it, and is destroyed, on the thread
// that deleted its last handle or, when that was one of its own callbacks,
// on a thread of its own. `quiet`: its callbacks have returned and it is
// being destroyed, so it is no longer asked anything.
struct Retiring {
    AcquisitionEngine* engine;
    bool quiet;
};
std::vector<Retiring>& g_retiring = *new std::vector<Retiring>;
// Calls that have an engine and have not returned, by engine: an engine is
// destroyed only once none of its own is left, and waits for no other's.
std::map<const AcquisitionEngine*, int>& g_callsInProgress =
    *new std::map<const AcquisitionEngine*, int>;
// Handles waiting for the engines going down to be down.
int g_awaiting = 0;
// Told when an engine has been made or destroyed and when calls have
// returned.
std::condition_variable& g_changed = *new std::condition_variable;

// Returns once no call that found `engine` is in progress.
void awaitCalls(const AcquisitionEngine* engine) {
    std::unique_lock lock(g_engineMutex);
    g_changed.wait(lock, [engine] { return g_callsInProgress.count(engine) == 0; });
}

// Whether a handle made on this thread may wait for the engines going down:
// not on a callback of one of them, which that engine's takedown waits for.
bool mayAwaitRetiring() {
    return std::none_of(g_retiring.begin(), g_retiring.end(), [](const Retiring& retiring) {
        return !retiring.quiet && retiring.engine->callingBack();
    });
}

void registerHandle() {
    std::unique_lock lock(g_engineMutex);
    ++g_handles;
    // An engine going down still holds the board: a handle made meanwhile
    // joins the engine that comes next, made by whichever handle comes
    // first once they are down (or by a callback of theirs meanwhile, which
    // cannot wait).
    if (g_engine == nullptr && !g_retiring.empty() && mayAwaitRetiring()) {
        ++g_awaiting;
        g_changed.wait(lock, [] { return g_engine != nullptr || g_retiring.empty(); });
        --g_awaiting;
    }
    if (g_engine != nullptr) {
        return;
    }
    try {
        g_engine = new AcquisitionEngine;
        g_changed.notify_all();
    } catch (const std::system_error&) {
        std::fputs("ravo(): acquisition threads could not be started\n", stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("ravo(): out of memory\n", stderr);
    }
}

// The entry of an engine going down; under g_engineMutex.
std::vector<Retiring>::iterator retiringEntry(const AcquisitionEngine* engine) {
    return std::find_if(g_retiring.begin(), g_retiring.end(),
                        [engine](const Retiring& r) { return r.engine == engine; });
}

// Destroys an engine that has gone down once its calls have returned.
void destroy(AcquisitionEngine* engine) {
    awaitCalls(engine);
    {
        std::lock_guard lock(g_engineMutex);
        retiringEntry(engine)->quiet = true;
    }
    // Outside the lock: a callback holds the collector's lock when it asks
    // for the engine.
    delete engine;
    {
        std::lock_guard lock(g_engineMutex);
        g_retiring.erase(retiringEntry(engine));
    }
    g_changed.notify_all();
}

// Destroying the engine joins the threads that call the client's callback,
// which cannot happen on one of them: there the system goes down on a thread
// of its own once the callbacks in progress have returned.
void retire(AcquisitionEngine* engine) {
    try {
        std::thread([engine] {
            engine->takeDown();
            destroy(engine);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread to take it down, the engine stays up for the
        // next handle rather than being destroyed under its own callback.
        std::fputs(
            "~ravo(): the system could not be taken down from within the callback: it "
            "stays up\n",
            stderr);
        std::lock_guard lock(g_engineMutex);
        g_retiring.erase(retiringEntry(engine));
        if (g_engine == nullptr) {
            g_engine = engine;
        }
        g_changed.notify_all();
    }
}

void releaseHandle() {
    AcquisitionEngine* last = nullptr;
    {
        std::lock_guard lock(g_engineMutex);
        if (--g_handles == 0 && g_engine != nullptr) {
            last = g_engine;
            g_engine = nullptr;
            g_retiring.push_back({last, false});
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
        retire(last);
        return;
    }
    destroy(last);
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
        ++g_callsInProgress[e];
    }
    struct Returned {
        const AcquisitionEngine* engine;
        ~Returned() {
            {
                std::lock_guard lock(g_engineMutex);
                if (--g_callsInProgress[engine] == 0) {
                    g_callsInProgress.erase(engine);
                }
            }
            g_changed.notify_all();
        }
    } returned{e};
    return operation(*e);
}

}  // namespace

int vrk::sdk::handlesAwaitingAnEngine() {
    std::lock_guard lock(g_engineMutex);
    return g_awaiting;
}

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
