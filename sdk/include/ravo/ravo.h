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
// it; the last one to go shuts the system down and destroys it. A handle
// made while the system goes down belongs to the engine that comes next: it
// waits until the one going down is down (unless it is made in that one's
// callback, which cannot wait) and joins whichever engine a handle makes
// first, however many threads make handles. Deleting the last handle waits
// only for the calls of its own engine. Calls may come from any thread of
// the client's (the controlling thread, below, is whichever makes them) and
// from the callbacks. Refusals are reported by the result and one line on
// the standard error stream.
//
// Every change of the system's state (init, shutdown, the sequence calls,
// setSyncSignals, runImage, stopImage, enableSyncNotify, setCallback) is
// made whole, from start to end, before another begins, whichever thread
// makes it: a thread of the client's waits for the change under way; a
// callback is refused at once ("<operation>(): <other>() is under way"),
// since the change under way may be waiting for that callback. A callback's
// stops take effect at once, without waiting for their turn: stopImage(),
// shutdown(), enableSyncNotify(false) and setCallback().
class RAVO_EXPORT ravo {
  public:
    // Called with the user pointer, a frame and its frame number: on a
    // thread of the library for new frames (the frame belongs to the
    // library), and on the trigger thread with a null frame and number 0 for
    // each trigger. The result is ignored.
    //
    // Frames come one call at a time, in the order of their numbers, each at
    // most once, and never hold the acquisition back. A frame is announced
    // once the board has begun the frame after it; the library's collector
    // may announce several at once (when the system held its thread up).
    //   - A callback that keeps up gets every frame, 1, 2, 3, ..., whatever
    //     the pace at which they are announced. It keeps up while its calls
    //     are shorter than a frame of the sequence on the whole: their mean,
    //     over the run's calls and, once the run has lasted a tenth of a
    //     second, over the calls of the last tenth of a second (each call's
    //     length kept while it lies in that span; the span reaches back over
    //     the short calls just before it to the long call before them, at
    //     most another tenth of a second, so that it holds whole stretches
    //     of short calls with the long call that ends each), against the
    //     sequence's frame period (or the one the frames show, over at least
    //     32 of them, when the board runs slower). So at 1,000 frames a
    //     second a callback whose every 20th call lasts 17 frames and the
    //     others a tenth of one (0.945 a call) keeps up; at 127.3 frames a
    //     second (the B-mode example) it does not: its 17 frames last 134 ms
    //     there, over the tenth of a second that counts at once, and the
    //     frames waiting after each such call are passed over. A call counts
    //     only in the run it began in: a call that restarts imaging
    //     (stopImage(), runImage() from within) is none of the new run's
    //     calls. One call the system held up costs no frame: a call longer
    //     than a frame with no other such call within a tenth of a second of
    //     it, measured between the calls, does not count while it is shorter
    //     than that, anywhere in the run, and when another long call comes
    //     within that span, after it or before it, it counts for no longer
    //     than that one. Long calls that follow one another closer than that
    //     are the callback's pace, however long each is: calls of 50 ms one
    //     after another are not held up. At a run's second call the
    //     frames waiting are kept unless the first call lasted more than 3
    //     frames or a tenth of a second (then the second call may get the
    //     newest frame, and the frames between are passed over); a call of
    //     a tenth of a second or more counts at once, and may cost the
    //     frames waiting at the next call. Frames announced at once,
    //     while it waits or while it is inside a call, come in turn, the
    //     oldest first, and a call may then get a frame older than the
    //     newest by more than 2. This holds while the system does not hold
    //     the library's thread up for longer than the shorter of the two
    //     memories' frames take to acquire: the collection memory's, and
    //     the cine ring's (getMaxFrameCount() frames, less 2; with a cine
    //     memory of 1 MB and frames of 8 KB at 1 kHz, about 0.13 s). Frames
    //     the board writes over before they are moved, and those the ring
    //     comes round to before they are handed over, are passed over, and
    //     the frame numbers show the gap.
    //   - Frames are passed over only for a callback whose calls last longer
    //     than a frame on the whole, each of them or some (every third call
    //     5 frames and the others a tenth of one is 1.73 frames a call).
    //     Each call then gets the oldest frame not yet handed over while
    //     that is at most 2 frames older than the newest announced when the
    //     call begins, and otherwise the newest; the frames between are
    //     passed over, and the client sees them as the gap in the frame
    //     numbers. Calls do not queue up: a callback that takes 50 ms is
    //     called at most 20 times a second, whatever the frame rate, each
    //     time with a frame no more than 2 frames old, however late the
    //     board began: from its third call of a run on (its second may get
    //     an older one, since its first call alone may have been held up:
    //     one of up to 3 frames that began with the run's first frames
    //     already several frames old keeps those frames; one longer than 3
    //     frames shows its pace at once, and its second call gets a fresh
    //     frame); when only some calls are long, once its calls, from its
    //     second long one on, last longer than a frame on the whole. This
    //     holds for calls of any length against a tenth of a second.
    // Whatever the pace, a frame more than 2 frames older than the newest
    // announced is passed over for a newer one when the cine ring would come
    // round to its slot before a call as long as the callback's recent ones
    // (the longest of its calls in the last tenth of a second) ends; and in a
    // cine ring of only a few frames, a frame whose slot is about to be
    // written again is passed over too. So a frame handed over stays whole
    // through its call unless the call lasts longer than the callback's
    // recent ones, or nearly as long as the ring's frames take to acquire.
    // Every frame still lands in the cine ring, so a client that must see
    // each one reads them there by frame number before the ring comes round
    // to them again.
    //
    // The frame stays as it was handed over until the call returns, unless
    // the ring comes round to its slot meanwhile (the call lasts as long as
    // the ring's frames take to acquire) or the callback itself starts a run
    // that reaches the board: a runImage() refused before (the system was
    // taken down or is going down meanwhile, say) leaves the frame; one
    // that the board then fails to start ("runImage(): error starting
    // pipeline") has erased the cine memory.
    // A runImage() from the controlling thread waits until the frame callback
    // has returned before it erases the memories, and so do shutdown() and
    // the deletion of the last handle before they free them.
    //
    // Once shutdown() or the deletion of the last handle has begun, no
    // callback call begins (a call in progress on the other callback's
    // thread ends as it will). What a callback asks while the system goes
    // down is refused with a line saying so ("<operation>(): the system is
    // going down"), never done behind the takedown: runImage(), init(), a
    // sequence, enableSyncNotify(true), stopImage(); a shutdown() from a
    // callback then gets false and "shutdown(): the system is already going
    // down". Getters give what they give with the system down. Likewise,
    // while a change of state is under way (the controlling thread's
    // runImage() or stopImage() waiting for a frame callback, its
    // enableSyncNotify(false) waiting for the trigger thread, or any other),
    // a callback's change other than its stops is refused with
    // "<operation>(): <other>() is under way".
    //
    // Which call waits for what. From the controlling thread: shutdown()
    // and the deletion of the last handle wait for a frame callback in
    // progress and for the trigger thread to end; runImage() and stopImage()
    // (also one that is refused) for a frame callback in progress;
    // enableSyncNotify(false) for the trigger thread to end; setCallback()
    // for the call of the callback it replaces in progress on either thread,
    // and not for the calls of the new one that follow, so for one call of
    // each thread at most (a trigger notification must not wait for the
    // thread that replaces its callback); init() and a shutdown() made while a
    // takedown that a callback began is under way wait for that takedown to
    // end; endSequence() waits for no callback; and each change of state
    // waits for one under way on another thread (or callback) to end. Each of these waits is kept
    // also when another thread (a takedown, or a callback that stopped
    // imaging) stops the same thread at the same time. A takedown that a
    // callback begins while a call of the controlling thread is under way
    // either comes before the call takes effect, and the call is refused
    // ("<operation>(): the system was taken down meanwhile"), or undoes it:
    // nothing the call started runs behind the takedown. From within either
    // callback, no call waits for the thread it is made on, nor for the
    // other callback's thread, with one exception: runImage() from the
    // trigger notification waits for a frame callback in progress (which may
    // be reading the frame the run would erase). No call a frame callback
    // makes waits for the trigger thread, so no two calls of the library
    // wait for each other; a frame callback must not itself wait for the
    // trigger notification while that may be starting a run. From within a
    // callback: shutdown() stops the board, marks the system going down and
    // returns true (false, with the line above, when no board was open);
    // the library takes the system down on a thread of its own once the
    // callbacks in progress have returned, and until then the system reads
    // as down (isInitialized() false) while init() from the controlling
    // thread waits for it. stopImage() returns at once; no frame callback
    // call begins after it. enableSyncNotify(false) returns at once, no
    // trigger notification begins after it, and the trigger thread ends
    // after the notification in progress. Deleting the
    // last handle is a shutdown as above, and a handle made meanwhile
    // outside such a callback waits until the system is down.
    //
    // The callback must not throw: an exception that leaves it ends the
    // process.
    using FrameCallback = bool (*)(void* user, unsigned char* frame, int frameNumber);

    ravo();
    ravo(const ravo& other);
    ~ravo();
    // Handles hold nothing of their own: assignment copies nothing.
    ravo& operator=(const ravo& other);

    // Brings up the board of the given generation (2 or 3) with the firmware
    // and "probes.xml" of the settings directory, a cine memory of the given
    // size and the sequencer. Flags are non-zero for true.
    //   pciVersion: the board's PCI interface version, which picks the PCI
    //     interface firmware: 2 ("pci-2-1.bit", "pci-3-1.bit") or 3
    //     ("pci-2-3.bit", "pci-3-2.bit", with DDR memory alignment).
    //   powerVariant: second generation only: non-zero for the boards with
    //     the higher-voltage power supply (version 3), zero for version 2;
    //     the third generation always has its own (version 4).
    //   use64Channels: 64 receive channels, else 32. ddr: the board has DDR
    //     memory. firmwareVariant: 2 loads the transmit variant of the main
    //     firmware, anything else the standard one.
    //   cineMegabytes: the cine memory clients read frames from.
    // A board of another generation is refused before any firmware is
    // loaded. A failure says why in one line: no board (and how to ask for
    // the simulated one), or the firmware file that could not be read and
    // why. Until an init succeeds, the operations that need the board refuse
    // with "<operation>(): electronics not initialized", each once until the
    // next init or shutdown.
    bool init(const char* settingsPath, int pciVersion, int generation, int powerVariant,
              int use64Channels, int ddr, int firmwareVariant, int cineMegabytes);
    // Stops imaging, waits for a callback in progress (see FrameCallback),
    // frees the memories and closes the board. True when it
    // closed an open board, also one that an init left open when it failed
    // after opening it (firmware, memories, sequencer); false, with
    // "shutdown(): electronics not initialized", when no board was open
    // (never brought up, shut down already, or no board found). Made while
    // a takedown is under way: from the controlling thread it waits for it
    // and returns true, the system being down as asked; from a callback,
    // see FrameCallback.
    bool shutdown();
    bool isInitialized();
    bool isImaging();

    // Selects the probe plugged into a connector (0 to 2), described by
    // "probes.xml". Switching the connector relays takes about 1.5 s the
    // first time after init (later only the relays that change move).
    bool activateProbeConnector(int connector);
    // Name of the probe on a connector, with its NUL, into buffer.
    bool getProbeName(int connector, char* buffer, int length);
    int getProbeCode(int connector);
    // The selected probe's element count and centre frequency in Hz, as
    // "probes.xml" gives them; -1 while no probe is selected. The probe goes
    // with the system: after a shutdown, select one again.
    int getProbeNumElements();
    int getProbeCenterFreq();

    // A custom sequence: begin, transmits and receives to reuse, lines, end.
    // beginSequence needs a selected probe and at least one gain entry
    // (addTGC); it empties the transmit and receive entries.
    bool beginSequence();
    // Transmit and receive entries are numbered in the order they are made,
    // from 0 after beginSequence. A line refers to them by
    // transmit.shootIndex and receive.focusIndex; an index of -1 makes a new
    // entry from the line's own record instead. A made entry is assumed to
    // sit at the line's own number, which holds when every line before it
    // made its own entries too: mix the two ways only with that in mind.
    bool addTransmit(ravoTransmitParams transmit);
    bool addReceive(ravoReceiveParams receive);
    // Bytes the line adds to a frame (with the 4-byte frame tag on the
    // first line that carries bytes: a transmit-only line adds none), or
    // -1. Entries and lines before beginSequence are refused, and so are
    // sound speeds outside 300 to 12000 m/s (the receive's always, the
    // transmit's when the line makes its transmit entry).
    //
    // The line's samples are taken at 40 MHz / 2^receive.decimation (0: 40,
    // 1: 20, 2: 10, 3: 5, 4: 2.5, 5: 1.25, 6: 0.625 MHz): this sampling
    // frequency is what wensa::init needs to put the samples at their
    // depth. B and RF data take decimations 0 to 3, the other formats 0 to
    // 6; others are refused. A line of acquisitionDepth microns at
    // soundSpeed m/s holds acquisitionDepth / (soundSpeed x 10^6 /
    // (2 x 40 MHz)) samples before decimation. Sample widths by format are
    // in ravoTypes.h.
    //
    // Sample 0 is not at the skin: the board opens a line's receive window
    // 20 ticks of 40 MHz (0.5 us) after its transmit, which the imaging
    // modes allow for in their lines' receive delay and a custom line,
    // whose delay is 0, does not. Sample k of a custom line was received
    // (20 + k x 2^decimation) ticks after the transmit: at 1540 m/s it lies
    // 0.385 mm + k x 2^decimation x 19.25 um deep, so an image that puts
    // sample 0 at depth 0 shows everything 0.385 mm too shallow (the
    // simulated board's phantom targets at 8, 16, 24 and 32 mm at 7.6,
    // 15.6, 23.6 and 31.6 mm).
    int addLine(ravoDataFormat format, ravoTransmitParams transmit, ravoReceiveParams receive);
    // Loads the sequence; the frame size in bytes, or -1. A frame callback
    // in progress keeps its frame as it was: the memories are not erased
    // before the next run. Once the sequence has ended, transmits, receives
    // and lines are refused ("addLine(): the sequence has ended: call
    // beginSequence() first") until the next beginSequence: what the board
    // is sent is the sequence as it was ended.
    int endSequence();
    // Gain (TGC) entries, numbered in the order of the addTGC calls from 0
    // after clearTGCs; a line picks one by receive.tgcIndex. Entries may
    // also be added after beginSequence, for the lines that follow.
    void clearTGCs();
    // A constant gain over the whole depth; the board's gain level is
    // gain x 3000, truncated (0.5 gives 1500, 1.0 3000: not the top of the
    // scale), held to the level's range 0 to 4095 (a gain above 1.365 gives
    // 4095, a negative one 0).
    bool addTGC(double gain);
    // A gain curve in percent of full gain (top, middle, bottom, and the
    // middle point's place in percent of the depth) over depth microns.
    bool addTGC(TGC_CURVE* curve, int depth);
    // The compression table: length bytes, one output sample (0 to 255) for
    // each detected envelope value from 0 up: exactly 16384 entries, the
    // board's compression memory; another length is refused. Without one, a
    // linear table is loaded at the end of the sequence.
    bool loadCompressionTable(char* data, int length);
    // Transmit voltage, applied with the next sequence. The arguments are
    // steps, not volts: the power supply is set to level power +
    // maxPlusVoltage - 15 on its positive and power + maxMinusVoltage - 15 on
    // its negative side, each a level from 0 to 15 of the power supply's
    // table of voltages (which differs between supply versions).
    bool setPower(int power, int maxPlusVoltage, int maxMinusVoltage);

    // Starts imaging. alignPhase (third generation): align the receive
    // converters' clock phase again before the run, which takes a moment;
    // the second generation ignores it. A frame callback still in progress
    // (one that stopped imaging) returns before the memories are erased for
    // the new run; called from within the frame callback, it does not wait.
    bool runImage(bool alignPhase);
    // Stops imaging; once it returns, no frame callback runs until the next
    // run, also when it is refused because imaging had stopped already (a
    // callback or a takedown stopped it) or the system is going down.
    // Called from within either callback, it returns at once, and no frame
    // callback call begins after it (one in progress on the other thread
    // ends as it will).
    bool stopImage();
    // May be called at any time. No call of the callback it replaces begins
    // once it returns, on either thread that calls it; from a thread that is
    // not a callback's it also waits for the call of the replaced callback in
    // progress on each thread (a frame callback, a trigger notification), so
    // that what the old callback used may then be freed. It waits for that
    // call only, however closely the new callback's calls follow it: its
    // wait lasts one call of each thread at most. From within a callback it
    // waits for neither: a call in progress on the other callback's thread
    // ends as it will.
    void setCallback(FrameCallback callback, void* user);

    int getFrameSize();
    // Frames that fit in the cine memory.
    int getMaxFrameCount();
    // Counts the frames of the run held in the cine memory after the first
    // slot's frame 0, one fewer than those held: frames 0 to 6 in the ring
    // give 6. Once the ring has come round (the first slot's frame number is
    // no longer 0) it is getMaxFrameCount() - 1. runImage empties the ring
    // before the run starts.
    int getCollectedFrameCount();
    // Frames per second of the loaded sequence, computed from its lines'
    // durations (the board's sequence time in 25 ns ticks), not measured.
    double getFrameRate();
    // The cine ring: getMaxFrameCount() slots of getFrameSize() bytes, back
    // to back. A run's frames fill it from the first slot on and wrap round
    // at its end: the k-th frame the run collected (frame 0 is the 0th) is
    // in slot k mod getMaxFrameCount(). Frame numbers wrap from 16000 to 0,
    // so the number is k only for a run's first 16001 frames: after that
    // "number mod getMaxFrameCount()" names another frame's slot (silently
    // where that frame's tag happens to match); count the wraps, or take
    // the slot from the pointer the callback is handed. A frame the board
    // overwrote before it was collected takes no slot. Each frame starts
    // with its 4-byte tag (the frame number 0 to 16000 in the low 16 bits,
    // little-endian), then the lines in the order they were added, each of
    // the bytes its addLine returned.
    unsigned char* getCineStart();

    // The board's sync (BNC) connectors, only while stopped; every table of
    // the sequence as it was ended is sent to the board again (refused while
    // a sequence is being described: "setSyncSignals(): a sequence is being
    // described: call endSequence() first"). The three codes are packed into the board's
    // sync control word: inputSync and outputSync 0 to 3, third (a further
    // setting of the sync logic) 0 to 3; other values are refused, since
    // they would change the neighbouring code.
    bool setSyncSignals(int inputSync, int outputSync, int third);
    // Trigger notification through the callback, polled every 50 ms. The
    // simulated board raises no trigger input of its own: only its test hook
    // (TriggerInputs::raiseBncInput) does. Off, from the controlling thread,
    // it returns once the trigger thread has ended.
    bool enableSyncNotify(bool enable);

    bool setDelayReadBack(const char* path);
    void closeDelayReadBack();
    // Steps a motor probe with the sequence, from the next sequence on:
    // with enable, framesPerVolume 0 to 128 and stepsPerFrame 1 to 63 (a
    // motor word holds no more); other values are refused (false) and turn
    // the motor off.
    bool setupMotor(bool enable, int framesPerVolume, int stepsPerFrame);
};
