/*
 * Manages the driver's lifecycle and state. The constructor sets defaults, setConfiguration
 * records the PCI and supply versions, init opens the single card matching the bridge's vendor and
 * device ids and resets its local-bus interface, and shutdown stops a running channel and can give
 * the card back. Public methods hold lockDriver() for their whole body, while resetPciInterface,
 * error, boardClosed and refuse take no lock of their own. Capability queries derive from
 * m_pciVersion or getUSModuleVersion(), and each error replaces the previous one in m_lastError.
 */
#include <vrk_driver/QelDriver.h>
#include <vrk_pci/PlxLibrary.h>
#include <vrk_utils/OsUtilities.h>

#include <cstring>

#include "BoardAddresses.h"
#include "BoardHandleRecord.h"
#include "PowerTables.h"

using namespace vrk::driver;
namespace pci = vrk::pci;

// Defaults describe a closed, disabled board with no running channel; m_runControl starts at 64
// and the connector lines at -1, the same values that shutdown restores.
QelDriver::QelDriver()
    : m_motorControlValue(255),
      m_disabled(true),
      m_cwRunning(false),
      m_board(std::make_unique<BoardHandleRecord>()),
      m_open(false),
      m_pciOpen(false),
      m_running(false),
      m_powerTestTimeout(250),
      m_txMasterFirmwareId(1),
      m_fifoRegister(0),
      m_controlWord(0),
      m_cwBits(0),
      m_runControl(64),
      m_powerPosVolts3(kPowerPosVolts3),
      m_powerNegVolts3(kPowerNegVolts3),
      m_powerPosCodes3(kPowerPosCodes3),
      m_powerNegCodes3(kPowerNegCodes3),
      m_powerShift3(0xFFFF),
      m_powerShift45(0xF0),
      m_powerNegCodes5(nullptr),
      m_powerPosCodes5(nullptr),
      m_powerPosVolts(kPowerPosVolts12),
      m_powerNegVolts(kPowerNegVolts12),
      m_powerPosIndex(0),
      m_powerNegIndex(0),
      m_connectorLine{-1, -1, -1},
      // Not known before the receive firmware reports it: 0, the setting
      // under which every delay-line memory is in use.
      m_phaseSetting(0),
      m_homeBeforeRun(true),
      m_homeSteps(0),
      m_motorControlActive(false),
      m_motorParam1(90),
      m_motorParam2(20000),
      m_motorParam3(0),
      m_motorRunning(false),
      m_probe{},
      m_bncControl(0),
      m_watchdog(0),
      m_mainRegister(0),
      m_bank(0),
      m_bankRegister(0),
      m_powerTolerance(10),
      m_tgcSensitivity(1000),
      m_channelCount(64),
      m_pciVersion(2),
      m_powerVersion(2),
      m_ddr(true) {
    // m_probe{} zero-fills the record, so the id is set to -1 afterwards.
    m_probe.id = -1;
    // The qualified call runs this class's setConfiguration even where a derived class overrides
    // it, and it repeats the initializer values 2, 2 and 64 with a DDR flag of true.
    QelDriver::setConfiguration(2, 2, 64, 1);
}

QelDriver::~QelDriver() {
    // A driver destroyed while its card is open gives the card back.
    if (m_board && m_board->card != nullptr) {
        pci::closeCard(m_board->card);
        m_board->card = nullptr;
    }
}

void QelDriver::setConfiguration(int pciVersion, int powerVersion, int channelCount, int ddr) {
    const auto guard = lockDriver();
    m_pciVersion = pciVersion;
    m_powerVersion = powerVersion;
    m_channelCount = channelCount;
    // Any positive ddr counts as on: 1 or 5 give true, and 0 or -1 give false.
    m_ddr = ddr > 0;
}

bool QelDriver::performDdrClockPhaseAlign(int) {
    return false;
}

void QelDriver::setSettingsPaths(const char* firmwarePath, const char* secondPath) {
    const auto guard = lockDriver();
    m_firmwarePath = firmwarePath != nullptr ? firmwarePath : "";
    m_secondPath = secondPath != nullptr ? secondPath : "";
}

void QelDriver::disableDriver(bool disabled) {
    const auto guard = lockDriver();
    m_disabled = disabled;
}

bool QelDriver::isDisabled() const {
    const auto guard = lockDriver();
    return m_disabled;
}

bool QelDriver::isOpen() const {
    const auto guard = lockDriver();
    return m_open;
}

bool QelDriver::isPciOpen() const {
    const auto guard = lockDriver();
    return m_pciOpen;
}

int QelDriver::getBoardGeneration() const {
    const auto guard = lockDriver();
    // A closed card reads as generation 0, the same answer as an unrecognised subsystem id.
    if (!m_pciOpen) {
        return 0;
    }
    // Only the generations of this driver family count; any other id says
    // nothing about the board.
    const uint32_t generation = pci::querySubsystemId(m_board->card);
    return generation >= 1 && generation <= 3 ? static_cast<int>(generation) : 0;
}

bool QelDriver::isRunning() const {
    const auto guard = lockDriver();
    return m_running;
}

int QelDriver::getTxMasterFirmwareID() const {
    const auto guard = lockDriver();
    return m_txMasterFirmwareId;
}

int QelDriver::getChannelCount() const {
    const auto guard = lockDriver();
    return m_channelCount;
}

int QelDriver::getPciVersion() const {
    const auto guard = lockDriver();
    return m_pciVersion;
}

int QelDriver::getPowerVersion() const {
    const auto guard = lockDriver();
    return m_powerVersion;
}

bool QelDriver::supportsInputTrigger() const {
    const auto guard = lockDriver();
    return m_pciVersion > 1;
}

bool QelDriver::supportsOutputTrigger() const {
    const auto guard = lockDriver();
    return m_pciVersion == 3;
}

bool QelDriver::supportsCalibration() const {
    const auto guard = lockDriver();
    return m_pciVersion == 3;
}

bool QelDriver::supportsMla() const {
    const auto guard = lockDriver();
    return m_pciVersion == 3;
}

bool QelDriver::supports64Channel() const {
    const auto guard = lockDriver();
    return getUSModuleVersion() == 3;
}

bool QelDriver::supportsDdr() const {
    const auto guard = lockDriver();
    // Module version 3 reports DDR regardless of the configured flag; other modules follow
    // setConfiguration's ddr.
    return getUSModuleVersion() == 3 ? true : m_ddr;
}

double QelDriver::getGainScaleFactor() const {
    const auto guard = lockDriver();
    // The gain scale here and the receive speed type below also switch on module version 3 alone,
    // giving 1.5 and 2 for it and 1.0 and 1 for any other module.
    return getUSModuleVersion() == 3 ? 1.5 : 1.0;
}

int QelDriver::getRxSpeedType() {
    const auto guard = lockDriver();
    return getUSModuleVersion() == 3 ? 2 : 1;
}

void* QelDriver::getWinDriverHandle() const {
    const auto guard = lockDriver();
    // Returns null whenever no card handle is held, for example after shutdown(true).
    if (!m_board || m_board->card == nullptr) {
        return nullptr;
    }
    return pci::kernelHandle(m_board->card);
}

bool QelDriver::init(bool writeRegisters) {
    const auto guard = lockDriver();
    // The checks run in order and stop at the first failure, each leaving its own message and the
    // open state untouched: already open, no kernel device, no card, more than one card, then a
    // failed open. Because exactly one card is accepted, index 0 passed to openCard is
    // unambiguous.
    if (m_open) {
        error("QelDriver::InitHW - Hardware already opened");
        return false;
    }
    if (!pci::kernelDevicePresent()) {
        error("QelDriver::InitHW - Invalid WinDriver handle");
        return false;
    }
    const int cards = pci::countCards(pci::kPlxVendorId, pci::kPlx9054DeviceId);
    if (cards == 0) {
        error("QelDriver::InitHW - PCI Card not found");
        return false;
    }
    if (cards > 1) {
        error("QelDriver::InitHW - More than 1 PCI Card found");
        return false;
    }
    pci::CardHandle* card = nullptr;
    if (!pci::openCard(&card, pci::kPlxVendorId, pci::kPlx9054DeviceId, 0)) {
        error("QelDriver::InitHW - Could not open PCI card");
        return false;
    }
    // A card left open by shutdown(false) is given back before its handle is
    // replaced, so that reopening does not leak it.
    if (m_board->card != nullptr) {
        pci::closeCard(m_board->card);
    }
    m_board->card = card;
    pci::querySlot(card, m_board->slot);
    resetPciInterface();
    m_open = true;
    m_pciOpen = true;
    // Register 0 gets the held control word and register 1 gets kSelectNone only on request;
    // either way the mirrors below restart, with m_mainRegister at 2 and both power indices at
    // level 0.
    if (writeRegisters) {
        writeRegister(0, m_controlWord);
        writeRegister(1, kSelectNone);
    }
    m_mainRegister = 2;
    m_fifoRegister = 0;
    m_powerPosIndex = 0;
    m_powerNegIndex = 0;
    return true;
}

void QelDriver::resetPciInterface() {
    pci::CardHandle* card = m_board->card;
    if (card == nullptr) {
        return;
    }
    constexpr uint32_t kSoftwareReset = 0x40000000;
    constexpr uint32_t kReloadConfiguration = 0x20000000;
    // The software-reset bit is held for 5 ms, then the original value is written back.
    uint32_t cntrl = pci::readLocalRegister(card, kCntrl);
    pci::writeLocalRegister(card, kCntrl, cntrl | kSoftwareReset);
    OsUtilities::sleep(5);
    pci::writeLocalRegister(card, kCntrl, cntrl);
    // The register is read again so that the reload-configuration pulse starts from its value
    // after the reset.
    cntrl = pci::readLocalRegister(card, kCntrl);
    pci::writeLocalRegister(card, kCntrl, cntrl | kReloadConfiguration);
    pci::writeLocalRegister(card, kCntrl, cntrl & ~kReloadConfiguration);
    // Local address space 0: 64 MB of memory space, enabled at local base 0.
    pci::writeLocalRegister(card, kLas0rr, 0xFC000000);
    pci::writeLocalRegister(card, kLas0ba, 1);
}

bool QelDriver::shutdown(bool closeCard) {
    const auto guard = lockDriver();
    if (!m_open) {
        return false;
    }
    // A channel left running would go on writing into frame memory that its
    // owner frees once the board is shut down.
    if (m_running && !stop()) {
        // If stop fails, the board stays open and nothing below is reset.
        return false;
    }
    m_open = false;
    // With closeCard false the card stays open and m_pciOpen stays true, so EEPROM access and
    // getWinDriverHandle keep working until init or the destructor closes the card.
    if (closeCard && m_pciOpen) {
        pci::closeCard(m_board->card);
        m_board->card = nullptr;
        m_pciOpen = false;
    }
    // The register mirrors go back to their constructor values, so the next init starts from the
    // same state.
    m_controlWord = 0;
    m_mainRegister = 0;
    m_fifoRegister = 0;
    m_cwBits = 0;
    m_runControl = 64;
    m_connectorLine[0] = m_connectorLine[1] = m_connectorLine[2] = -1;
    return true;
}

const std::string& QelDriver::getLastError() const {
    const auto guard = lockDriver();
    // The reference outlives the lock, so a later error rewrites the string it refers to.
    return m_lastError;
}

void QelDriver::clearErrors() {
    const auto guard = lockDriver();
    m_lastError.clear();
}

void QelDriver::error(const char* text) {
    m_lastError = text != nullptr ? text : "";
}

// Returns true, leaving "<call> - Board not open" in m_lastError, when the board is closed.
bool QelDriver::boardClosed(const char* call) const {
    if (m_open) {
        return false;
    }
    refuse(call, "Board not open");
    return true;
}

bool QelDriver::refuse(const char* call, const char* reason) const {
    // Always returns false, so callers can write return refuse(...); writing m_lastError from a
    // const method requires that member to be mutable.
    m_lastError = std::string(call) + " - " + reason;
    return false;
}

void QelDriver::firmwareFileFault(const std::string& path, const std::string& reason) {
    // Only the first fault is kept until loadFirmware clears it, so a later fault cannot hide the
    // file that failed first.
    if (m_firmwareFileFault.empty()) {
        m_firmwareFileFault = path + ": " + reason;
    }
}
