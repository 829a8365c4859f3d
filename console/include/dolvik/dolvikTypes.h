#pragma once

// What the console reports to a client and the LED states it can be set to.

// The kind of a console event handed to the client callback.
enum dolvikEventType {
    // The TGC sliders moved: data points at the 8 slider bytes, size 8, value 0.
    dolvikEventTgc = 0,
    // A rotary encoder turned: data points at an int holding the encoder index
    // 0-9, size 4, value the signed change of its count.
    dolvikEventEncoder = 1,
    // A key: data points at an int holding the key number (code & 0x3F), size 4,
    // value 1 when the key is pressed, else 0.
    dolvikEventKey = 2,
};

// One of four states that all console LEDs take together. Held in an int,
// so that any value a client passes is a value of the type (the link
// ignores the ones outside the four).
enum dolvikLED : int {
    dolvikLEDState0 = 0,
    dolvikLEDState1 = 1,
    dolvikLEDState2 = 2,
    dolvikLEDState3 = 3,
};

// Called on the link's reader thread for every event. The data pointer is
// valid only during the call.
typedef void (*dolvikCallback)(dolvikEventType type, void* data, int size, int value, void* user);
