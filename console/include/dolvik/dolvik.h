#pragma once

// The scanner console link: the class dolvik and everything it reports.
#include <dolvik/dolvikTypes.h>
#include <dolvik/dolvik_export.h>

// A handle to the one console link of the process. The constructor creates
// the link (a later instance replaces it), every method forwards to it, and
// the destructor ends it. Without a link every method does nothing or
// returns false. Constructing and destroying instances must not overlap with
// other calls on the class.
//
// The callback runs on the link's reader thread and may call every method,
// each returning within the console's reply time-outs (connect within its
// start and light sequences). It may also destroy the instance, or construct
// a new one, which ends the link it replaces: that link then puts the LEDs
// in state 0 and the backlight off and closes its port before the call
// returns, raises no further event, and its reader thread ends once the
// callback returns.
class DOLVIK_EXPORT dolvik {
  public:
    dolvik();
    // A copy creates no link of its own; it reaches the process's link.
    dolvik(const dolvik& other);
    dolvik& operator=(const dolvik& other);
    virtual ~dolvik();

    // Opens serial port `port` (1 is the first), starts the console when it
    // is not running, recentres the encoders, plays the light sequence and
    // starts the reader thread. True when the reader runs. A connect that
    // fails says why in one line on stderr and closes the port again:
    // isConnected() is then false, and a later connect starts afresh (a
    // console that takes its time to get ready is simply tried again).
    // While connected, a further connect is refused ("already connected")
    // as long as the console answers as running; once it does not (switched
    // off, restarted, or gone from the port), connect closes the port and
    // connects again, to the port it is given.
    bool connect(int port);
    // Closes the port; false when it was not open. The reader thread keeps
    // polling (and failing) until a later connect opens the port again.
    bool close();
    bool isConnected() const;

    // Replaces the callback and its user pointer together; the reader uses
    // them from its next poll round. A null callback raises no events.
    void setCallback(dolvikCallback callback, void* user);
    void setAllLEDs(dolvikLED state);
    void setBacklight(bool on);
    // Copies the last 8 TGC slider values into tgc.
    void getTgc(char* tgc);
};
