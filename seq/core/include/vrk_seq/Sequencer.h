#pragma once

#include <vrk_seq/vrk_seq_export.h>
#include <vrk_utils/VrkTypes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CineMemory;
class DataBlock;
class DmaController;
class DynamicReceptionFunction;
class EnvelopeTable;
class FilterCompoundTable;
class Focus;
class FocusTable;
class GainTable;
class HardwareFIRFilter;
class QelDriver;
class RaylineParameterSet;
class Shoot;
class ShootTable;
struct QelProbe;
namespace vrk::seq {
class HeldPull;
struct PullContext;
struct PullScope;
}  // namespace vrk::seq

// The host's function through which a sequencer pulls one variable: it
// copies the value into destination (byteSize bytes) and, when the value
// changed since the last fetch, ORs updateBits into *updateWord. figure is
// passed along for the host's own use.
typedef bool (*VariableFetchCallback)(int variableId, void* destination, int byteSize,
                                      int* updateWord, int updateBits, int figure);

// Bits of the update word: what must be recomputed and loaded.
enum : int32_t {
    UPDATE_SEQUENCING = 0x1,
    UPDATE_SHOOT = 0x2,
    UPDATE_FOCUS = 0x4,
    UPDATE_GAIN = 0x8,
    UPDATE_POWER = 0x10,
    UPDATE_FIR = 0x20,
    UPDATE_ENVELOPE = 0x80,
    UPDATE_FOCUS_DISTANCES = 0x200,
    UPDATE_APERTURE = 0x400,
    UPDATE_SECOND_LINE = 0x800,
    UPDATE_VCA = 0x1000,
    UPDATE_CW = 0x2000,
    UPDATE_ALL = -1,
};

// The base of every sequencer: binds one board driver, one probe and two
// frame memories, owns every hardware table of a sequence and one data block
// per image space, splits the memories among the data blocks, and loads what
// the update word names into the board in a fixed order. The driver, the
// probe and the memories are lent.
//
// The data blocks' areas and the DMA chain lie in the memories as Create
// split them. A memory freed or made anew since (CineMemory::create or
// destroy) takes them away: until Create binds the memories again,
// UpdateSequencing, Load, Calculate, SetupForTransfer, ReleaseTransfer,
// GetFirstDMAAddr and getCollectedFrameCount refuse with a message (false,
// 0 or nothing done), and the blocks GetDatablocks lends point at what is
// gone. Create builds every table, block and chain anew and empty: the next
// update, ordinary or forced, builds and loads everything.
//
// The fetch callback runs only while the sequencer pulls its variables
// (UpdateSequencing, or GetVariables called on its own). From it the host
// may:
// - read the sequencer (the getters, GetVariablesToAssign);
// - change what later updates use: SetVariableFetchCallback (the running
//   pull, an update's or one the host started, keeps the callback it
//   started with), SetSyncSignals, SetLutPath,
//   SetFwPath, and SetCinePercentages (the shares split the memories at the
//   next Create);
// - erase the memories (EraseMemory) and set up or release the DMA chain
//   (SetupForTransfer, ReleaseTransfer): an update that changes the
//   sequencing builds the chain anew, to be set up again before a run.
// It must not rebuild, rebind, load or pull the sequencer while the pull
// runs: UpdateSequencing, Load, Calculate, Create, AssignProbe and
// GetVariables called from it are refused with a message (false; the probe
// stays, and nothing the running pull fills in changes), and the running
// update goes on with what it pulls, so that no change of it is lost.
// On another sequencer the callback may make any call a host makes, its
// update included. A sequencer whose own pull waits further up the stack
// for this callback (it pulls through a callback that updated this one)
// is in its pull as well: what it refuses from its own callback it refuses
// from there, with the same message.
// The sequencer must not be destroyed during its own update: a sequencer
// destroyed from the callback is not touched again, and its update returns
// false with a message; a pull the host started itself has nothing to return
// to, and ends the process with a message.
// A driver call from the callback acts on the board at once: an update that
// then finds the board closed or running refuses to load it, with a
// message; a driver disabled from the callback, the host's mark for a board
// changed behind the sequencer (setPower, for one), makes the update load
// everything.
class VRK_SEQ_EXPORT Sequencer {
  public:
    Sequencer();
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    virtual ~Sequencer();
    // The sequencer of a standard imaging mode, unbound; null for a mode
    // without one. The caller owns it.
    static Sequencer* CreateSequencer(int mode);

    // Every data block gets the share 1 / count of the memories.
    virtual void SetCinePercentages();
    // Sends what the update word names (everything when forced) to the
    // board; refuses without an open, stopped driver or without a probe.
    // Every refusal says why. It sends the tables as the last Calculate
    // left them and clears the word: after a GetVariables of the host's
    // own, call Calculate first (or update instead), or what the pull
    // found changed is sent unbuilt and no later ordinary update rebuilds
    // it. Every load sets the driver's CW state to this sequence's: the
    // next run has the CW transmitter on only with a CW line in it. After a
    // pull that refused its values it refuses, with a message, and sends
    // nothing.
    virtual bool Load(bool force);
    // Pulls every variable through the fetch callback; false, with a
    // message, without one. The whole pull goes through the callback it
    // began with: one the callback installs is used from the next pull on.
    // A pull started from the callback while this sequencer pulls is
    // refused before anything changes: an override begins with its base
    // class's pull (or with refusedFromFetchCallback) and returns false at
    // once when that refuses, and holds the pull (holdPull) before its
    // first table.
    // A pull that refuses a value (false, with the line that names it)
    // leaves the values it took in the sequencer: Calculate and Load refuse
    // them, each with a line of its own, until a pull is accepted, so that
    // no table and no setting a pull refused reaches the board; the
    // driver's CW state stays as it was before the pull.
    virtual bool GetVariables();
    // Builds the tables the update word names from the values last pulled;
    // refuses, with a message, after a pull that refused its values.
    virtual bool Calculate();
    virtual void UpdateDataBlocks();
    virtual void GetVariablesToAssign(std::vector<varAssignments>& list);
    virtual void EraseMemory();
    virtual void initMotorParams(int frame);
    // Stores the probe and, once a driver is bound, rebuilds the shoot and
    // focus tables empty; the next update, ordinary or forced, builds and
    // loads everything for the probe now assigned.
    virtual void AssignProbe(QelProbe* probe);
    virtual bool GetPrfName(char* name, int size);
    virtual int GetPrp();

  protected:
    virtual bool SetupDatablocks();
    // Deletes every data block.
    virtual void AddImageSpaces();
    virtual void AddLine(int* line, int a, int b, int c, int d, int e, int f);
    virtual void CalcSequencingTable();
    virtual void CalcExcitations();
    virtual void CalcEnvelopeTable();
    virtual void CalcReceiveFIRsTable();
    virtual void CalcTGCTable();
    virtual void CalcFilterCompoundTable();
    virtual void CalcFocusTable();
    virtual void CalcShootTable();
    virtual void SetupSequencing();
    virtual bool LoadCW();
    virtual bool LoadPower();
    virtual bool LoadVCA();
    // Whether the sequence holds a CW line, which runs with the CW
    // transmitter on: every load sets the driver's CW state to this, so that
    // no other sequence runs with the transmitter another one left on.
    virtual bool CwLineSequenced() const;

  public:
    // Binds the driver, the memories and the probe and builds every table
    // and data block; false without a driver or a collection memory. Also
    // false, with a message, for a collection memory that cannot carry a
    // run's frames: one that holds no memory, or, while the driver's card
    // is open, one not locked for DMA (made while the card was closed, when
    // getWinDriverHandle gave none); Load refuses such a memory as well
    // once the card is open.
    bool Create(QelDriver* driver, CineMemory* collection, CineMemory* cine, QelProbe* probe);

    void SetVariableFetchCallback(VariableFetchCallback callback);
    // Fetch, calculate and load (everything when forced or when the driver
    // is disabled); false without a driver, and while a memory bound by
    // Create has been freed or made anew (Create binds it again). On a
    // running board it refuses before it pulls, and changes nothing: the
    // run keeps its tables, its DMA chain and its CW state. Any other
    // failure disables the driver, which marks it for a full reload next
    // time; success enables it. The pull goes through the callback installed when
    // the update starts. Every false says why on the standard error stream.
    // An ordinary update rebuilds and loads what its pull reports changed,
    // what was raised since the last load (a GetVariables of the host's
    // own included), and what changed where no pull sees: everything after
    // Create, AssignProbe or another firmware directory, the sequencing
    // after other sync settings, and everything when anything but its own
    // last load reached the board since: another sequencer's load on the
    // same driver, or a failed update of its own. It may load more than
    // the changes need, never less.
    bool UpdateSequencing(bool force);
    // Stores the sync settings; loaded by Load(true) at once, or by the
    // next update.
    void SetSyncSignals(int inputSync, int outputSync, int third);

    double GetFR(bool second) const;
    double GetTimerFR() const;

    std::vector<DataBlock*>* GetDatablocks();
    DataBlock* GetCineBlock(int i) const;

    bool NeedsUpdate() const { return m_needsUpdate; }
    void SetUpdateStatus(bool status) { m_needsUpdate = status; }
    bool NeedsPrfAdjustment() const { return m_prfAdjusted; }
    void ClearPrfAdjustment() { m_prfAdjusted = false; }
    bool Is16BitMode() const { return m_16BitMode != 0; }

    // The DMA chain: its first descriptor for the driver's run (0 without a
    // chain set up), its set-up before a run and its release after the
    // board stopped.
    int GetFirstDMAAddr() const;
    void SetupForTransfer(bool loop);
    void ReleaseTransfer();

    // The focus cache's directory, and the firmware directory that pulse
    // codes and receive filters are read from (a changed one makes the
    // next update rebuild everything).
    void SetLutPath(const char* path);
    void SetFwPath(const char* path);

    int getChannelCount() const;
    // Counts the frames of the block's cine area that follow the first
    // slot's frame in sequence (each tag one above the one before, any tag
    // after 16000), one fewer than the run's frames held: tags 0, 1, 2, 3
    // give 3. When the first slot's tag is not 0 the ring has come round
    // and the count is the area's frames - 1; an erased area gives 0.
    int getCollectedFrameCount(int block) const;
    // Line index of "pulses.txt" in the firmware directory.
    bool getPulseCode(int index, std::string& code) const;
    bool getEnvelopeTable(unsigned char* destination) const;

    // Depth in microns from sample first to sample second (negative when
    // second lies above), truncated, at samplingFrequency Hz and soundSpeed
    // m/s; 0 when it does not fit an int.
    static int GetUSDistance(int first, int second, int samplingFrequency, int soundSpeed);

    // The motor word buffer holds two words per frame of a volume; a word's
    // steps lie below its direction and step-flag bits (7 and 6).
    static constexpr int kMaxMotorFramesPerVolume = 128;
    static constexpr int kMaxMotorStepsPerFrame = 63;
    // Whether a volume of these frames, each of these steps, fits the motor
    // words: 0 to kMaxMotorFramesPerVolume frames, 1 to
    // kMaxMotorStepsPerFrame steps a frame.
    static bool MotorSettingsFit(int framesPerVolume, int stepsPerFrame);

  protected:
    bool Init(QelDriver* driver, CineMemory* collection, CineMemory* cine, QelProbe* probe);

    int GetChannelsEnableBits(const Focus* focus, int group) const;
    unsigned GetAperture(bool transmit, unsigned depth, unsigned limit) const;
    int ComputeElement(int line, int lineCount, int subLines) const;
    void FindShoot(int a, int kind, int c, int d, const Shoot** shoot, int* address, int e) const;
    void FindFocus(int a, int kind, const Focus** focus, int* address, int e) const;
    void DirectTransfer(int kind, int size, bool tagged, int extra);
    // Links rayline `line` into the sequence: the first line's transmit
    // address, MUX lists and channel masks are kept for the last record; a
    // later line's transmit and MUX selection go into the record before it,
    // which runs while they are set (MUX in the 64- or 32-channel form).
    void ChainRayline(int line, int shootAddress, const Focus& focus, int maskLow, int maskHigh,
                      bool sixtyFourChannelMux);
    int GetMinLineDuration() const;
    bool LoadFilter(int id, HardwareFIRFilter* filter);
    // What a pull of a variable table needs: the host's callback (the
    // update's own copy while one runs), the update word and the figures of
    // the bound board and probe.
    vrk::seq::PullContext pullContext();
    // Keeps a pull the host started on the callback it began with until the
    // result goes: every GetVariables override holds it from its start.
    vrk::seq::HeldPull holdPull();
    // True, with a message naming the call, while the host's fetch callback
    // runs: the calls that rebuild, rebind, load or pull the sequencer wait
    // for the pull to end.
    bool refusedFromFetchCallback(const char* call) const;
    // True, with a message naming the call, while a memory bound by Create
    // has been freed or made anew: the call would reach what it held.
    bool refusedOverStaleMemories(const char* call) const;
    // Marks the values of the pull in progress refused: until a pull is
    // accepted, Calculate and Load refuse them, and the driver's CW state
    // goes back to what it was before the pull. False, for the pull to
    // return.
    bool refusePulledValues();
    // True, with a message naming the call, when Calculate or Load must not
    // run: from the fetch callback, over a memory freed or made anew since
    // Create, or after a pull that refused its values.
    bool refusedToBuildOrLoad(const char* call) const;
    // Sets the driver's CW state for this sequence, unless the board holds
    // another sequencer's load (or a half-made one of its own): a pull, a new
    // description or the takedown of one sequencer leaves another's loaded
    // sequence running as its load set it.
    void setCwStateOfOwnLoad(bool running);

    int32_t m_updateFlags = 0;
    VariableFetchCallback m_fetchCallback = nullptr;
    int32_t m_16BitMode = 0;
    int32_t m_syncSettings[3] = {};
    double m_frameRate[2] = {};
    double m_timerFrameRate = 0.0;
    int32_t m_power = 0;
    int32_t m_maxPlusVoltage = 0;
    int32_t m_maxMinusVoltage = 0;
    int32_t m_rfDecimation = 0;
    int32_t m_filterStatus = 0;
    int32_t m_vcaSetting = 0;
    int32_t m_raylineRecordBits = 0;
    int32_t m_sequenceDuration = 0;
    int32_t m_blankLineDuration = 0;
    int32_t m_motorEnabled = 0;
    int32_t m_soundVelocity = 1540;
    int32_t m_motorData[2 * kMaxMotorFramesPerVolume] = {};
    int32_t m_motorDataCount = 0;
    QelProbe* m_probe = nullptr;
    QelDriver* m_driver = nullptr;
    DmaController* m_dmaController = nullptr;
    std::unique_ptr<FilterCompoundTable> m_filterCompoundTable;
    std::unique_ptr<GainTable> m_gainTable;
    std::unique_ptr<EnvelopeTable> m_envelopeTable;
    std::unique_ptr<RaylineParameterSet> m_raylineTable;
    std::unique_ptr<FocusTable> m_focusTable;
    std::unique_ptr<ShootTable> m_shootTable;
    std::unique_ptr<HardwareFIRFilter> m_firFilters[3];
    std::unique_ptr<DynamicReceptionFunction> m_rxApertureCurve;
    std::unique_ptr<DynamicReceptionFunction> m_txApertureCurve;
    int32_t m_firstShootAddress = 0;
    int32_t m_firstMuxChannels[128] = {};
    int32_t m_firstMuxSelection[128] = {};
    int32_t m_channelMasks[2] = {};
    std::vector<DataBlock*> m_dataBlocks;  // owned
    bool m_needsUpdate = false;
    bool m_prfAdjusted = false;
    char m_lutPath[100] = {};
    char m_fwPath[100] = {};

  private:
    // The variable table every sequencer publishes and pulls (defined with
    // the pull).
    struct Variables;

    void splitMemories(CineMemory* collection, CineMemory* cine);
    // True, with a message naming the call, for a collection memory the
    // board cannot send frames to: none allocated, or not locked for DMA
    // while the driver's card is open.
    static bool refusedCollectionWithoutTransfer(const char* call, const QelDriver& driver,
                                                 const CineMemory& collection);
    void deleteDataBlocks();

    // Whether the memories still hold the areas Create split among the data
    // blocks: one freed or made anew since would take the frames elsewhere.
    bool memoriesAsBound() const;

    // Whether the board's tables are still this sequencer's own last load:
    // nothing else reached them since (another sequencer's load, or one of
    // its own that stopped half-way).
    bool ownLoadOnBoard(const QelDriver& driver) const;

    // The scope of the pull in progress, which lives on the stack of the
    // update or of the host's GetVariables; none between pulls.
    vrk::seq::PullScope* m_pullScope = nullptr;
    // The driver's mark of this sequencer's last whole load; 0 for none,
    // after an update of its own failed, or after Create (the marks of the
    // driver bound before are none of this one's).
    uint64_t m_tableLoad = 0;
    // The last pull refused a value it took: nothing is built or loaded
    // from the values until a pull is accepted.
    bool m_pulledValuesRefused = false;
    // The CW state this sequencer last gave the driver (by a load, or by a
    // pull or a description while its own load held the board), and the
    // one it had given when the pull in progress began: a refused pull
    // takes back what it gave on its way.
    bool m_cwStateGiven = false;
    bool m_cwStateBeforePull = false;
    // What the next update builds and loads beyond what its pull reports:
    // the changes no pull sees (a Create, an AssignProbe, another firmware
    // directory or sync setting).
    int32_t m_unpulledChanges = 0;
    // The memories as Create bound them, and which of their memories it split.
    const CineMemory* m_collection = nullptr;
    const CineMemory* m_cine = nullptr;
    unsigned m_collectionGeneration = 0;
    unsigned m_cineGeneration = 0;
};
