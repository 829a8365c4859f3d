#include <vrk_pci/KernelDevice.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vrk::pci {
namespace {

constexpr uint32_t kPageSize = 4096;
// Bus addresses handed out lie in [kBusBase, kBusLimit): synthetic, 32-bit,
// below 2^31 and never 0.
constexpr uint32_t kBusBase = 0x00100000;
constexpr uint32_t kBusLimit = 0x80000000;
// Pages of one lock are mapped in groups of this many, one page apart.
constexpr uint32_t kPagesPerGroup = 8;

std::mutex g_installMutex;
std::shared_ptr<KernelDevice> g_installed;
std::shared_ptr<KernelDevice> g_fromEnvironment;
std::string g_environmentValue;
// Registered by the simulated board as the library loads.
EnvironmentDeviceMaker g_environmentMaker = nullptr;

}  // namespace

void KernelDevice::plugIn(std::shared_ptr<CardDevice> card) {
    if (!card) {
        return;
    }
    card->attachTo(shared_from_this());
    const std::lock_guard lock(m_mutex);
    m_cards.push_back(std::move(card));
}

void KernelDevice::setPresent(bool present) {
    const std::lock_guard lock(m_mutex);
    m_present = present;
}

void KernelDevice::setOpenFails(bool fails) {
    const std::lock_guard lock(m_mutex);
    m_openFails = fails;
}

void KernelDevice::setLockFails(bool fails) {
    const std::lock_guard lock(m_mutex);
    m_lockFails = fails;
}

bool KernelDevice::present() const {
    const std::lock_guard lock(m_mutex);
    return m_present;
}

int KernelDevice::countCards(uint32_t vendorId, uint32_t deviceId) const {
    const std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& card : m_cards) {
        if (card->vendorId() == vendorId && card->deviceId() == deviceId) {
            ++count;
        }
    }
    return count;
}

std::shared_ptr<CardDevice> KernelDevice::openCard(uint32_t vendorId, uint32_t deviceId,
                                                   int index) {
    const std::lock_guard lock(m_mutex);
    if (m_openFails || index < 0) {
        return nullptr;
    }
    for (const auto& card : m_cards) {
        if (card->vendorId() == vendorId && card->deviceId() == deviceId && index-- == 0) {
            ++m_openCards;
            return card;
        }
    }
    return nullptr;
}

void KernelDevice::cardClosed() {
    const std::lock_guard lock(m_mutex);
    if (m_openCards > 0) {
        --m_openCards;
    }
}

int KernelDevice::openCardCount() const {
    const std::lock_guard lock(m_mutex);
    return m_openCards;
}

bool KernelDevice::findFreeRange(uint32_t pages, uint64_t from, uint32_t& start) {
    const uint64_t bytes = static_cast<uint64_t>(pages) * kPageSize;
    uint64_t candidate = from;
    // Runs hold disjoint bytes, so the run that starts last below `from` is
    // the one that reaches furthest past it: the search starts with it.
    auto next = m_runs.lower_bound(static_cast<uint32_t>(from));
    if (next != m_runs.begin()) {
        --next;
    }
    for (; next != m_runs.end(); ++next) {
        ++m_rangeSearchSteps;
        const auto& [busStart, run] = *next;
        if (candidate + bytes <= busStart) {
            break;
        }
        // Keep one free page after every mapped run.
        const uint64_t runEnd =
            (static_cast<uint64_t>(busStart) + run.byteCount + 2 * kPageSize - 1) / kPageSize *
            kPageSize;
        candidate = std::max(candidate, runEnd);
    }
    if (candidate + bytes > kBusLimit) {
        return false;
    }
    start = static_cast<uint32_t>(candidate);
    return true;
}

bool KernelDevice::lock(void* buffer, uint32_t byteCount, DmaLock& lock) {
    lock = DmaLock{};
    if (buffer == nullptr || byteCount == 0) {
        return false;
    }
    const std::lock_guard guard(m_mutex);
    if (m_lockFails) {
        return false;
    }
    const uint64_t id = m_nextLockId++;
    auto* host = static_cast<uint8_t*>(buffer);
    const uint32_t firstOffset =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer) % kPageSize);
    const uint64_t totalPages =
        (static_cast<uint64_t>(firstOffset) + byteCount + kPageSize - 1) / kPageSize;

    std::vector<uint32_t> runStarts;
    uint64_t pageDone = 0;
    uint32_t hostDone = 0;
    uint64_t searchFrom = kBusBase;
    while (pageDone < totalPages) {
        const uint32_t pages =
            static_cast<uint32_t>(std::min<uint64_t>(kPagesPerGroup, totalPages - pageDone));
        // Every gap below the group placed last was too small for it, and
        // stays too small for a group as large: the next one is looked for
        // from there, so that a lock passes over the map about once. Only a
        // smaller (last) group may fit further down.
        if (pages < kPagesPerGroup) {
            searchFrom = kBusBase;
        }
        uint32_t busStart = 0;
        if (!findFreeRange(pages, searchFrom, busStart)) {
            for (uint32_t start : runStarts) {
                m_runs.erase(start);
            }
            return false;
        }
        // Only the first run begins inside a page; the others start on a page.
        const uint32_t offsetInPage = pageDone == 0 ? firstOffset : 0;
        const uint32_t runBytes =
            std::min<uint32_t>(pages * kPageSize - offsetInPage, byteCount - hostDone);
        const uint32_t runBus = busStart + offsetInPage;
        searchFrom = busStart;
        m_runs[runBus] = Run{host + hostDone, runBytes, id};
        runStarts.push_back(runBus);
        lock.pages.push_back(PageRun{runBus, runBytes});
        hostDone += runBytes;
        pageDone += pages;
    }
    m_locks[id] = std::move(runStarts);
    lock.id = id;
    return true;
}

bool KernelDevice::unlock(const DmaLock& lock) {
    const std::lock_guard guard(m_mutex);
    const auto found = m_locks.find(lock.id);
    if (found == m_locks.end()) {
        return false;
    }
    for (uint32_t start : found->second) {
        m_runs.erase(start);
    }
    m_locks.erase(found);
    return true;
}

void* KernelDevice::busToHost(uint32_t busAddress, uint32_t byteCount) const {
    const std::lock_guard guard(m_mutex);
    auto after = m_runs.upper_bound(busAddress);
    if (after == m_runs.begin()) {
        return nullptr;
    }
    const auto& [start, run] = *std::prev(after);
    const uint64_t offset = busAddress - start;
    if (offset + byteCount > run.byteCount) {
        return nullptr;
    }
    return run.host + offset;
}

int KernelDevice::lockCount() const {
    const std::lock_guard guard(m_mutex);
    return static_cast<int>(m_locks.size());
}

uint64_t KernelDevice::rangeSearchSteps() const {
    const std::lock_guard guard(m_mutex);
    return m_rangeSearchSteps;
}

void installKernelDevice(std::shared_ptr<KernelDevice> device) {
    const std::lock_guard lock(g_installMutex);
    g_installed = std::move(device);
}

std::shared_ptr<KernelDevice> currentKernelDevice() {
    const std::lock_guard lock(g_installMutex);
    if (g_installed) {
        return g_installed;
    }
    // Made once per value of the variable, so that counting, opening and
    // locking all see the same board.
    const char* variable = std::getenv("VRK_SIMULATED_BOARD");
    const std::string value = variable != nullptr ? variable : "";
    if (!g_fromEnvironment || value != g_environmentValue) {
        g_fromEnvironment = g_environmentMaker != nullptr ? g_environmentMaker(variable)
                                                          : std::make_shared<KernelDevice>();
        g_environmentValue = value;
    }
    return g_fromEnvironment;
}

void registerEnvironmentDeviceMaker(EnvironmentDeviceMaker maker) {
    const std::lock_guard lock(g_installMutex);
    g_environmentMaker = maker;
    g_fromEnvironment = nullptr;
}

}  // namespace vrk::pci
