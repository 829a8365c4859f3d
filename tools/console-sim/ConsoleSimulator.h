#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrk::consolesim {

// The console's side of the serial protocol, without any device: bytes from
// the host go in, the replies come out. It keeps what a console keeps (its
// status, encoder counts, TGC sliders, the last key, LEDs and backlight) and
// answers each command frame as the console does: the same sequence number,
// the complemented command code. Frames it cannot read are skipped up to the
// next start byte; commands it does not know get no reply.
class ConsoleSimulator {
  public:
    static constexpr uint8_t kStartByte = 0x18;
    static constexpr uint8_t kEndByte = 0x68;
    static constexpr uint8_t kStatusRunning = 0xB1;
    static constexpr uint8_t kStatusStopped = 0xB0;

    static constexpr uint8_t kQueryStatus = 0x27;
    static constexpr uint8_t kStart = 0x35;
    static constexpr uint8_t kConnect = 0x23;
    static constexpr uint8_t kPoll = 0x24;
    static constexpr uint8_t kReadiness = 0x2C;
    static constexpr uint8_t kSetOutput = 0x70;
    static constexpr uint8_t kKnobControl = 0x71;

    static constexpr int kEncoders = 10;
    static constexpr int kSliders = 8;

    // A console that is already running, or one that needs the start command.
    explicit ConsoleSimulator(bool running = true);

    // Takes bytes from the host; returns the replies to every whole command
    // among them (and among bytes kept from earlier calls).
    std::vector<uint8_t> receive(const uint8_t* bytes, size_t count);

    // What the console's user does.
    void pressKey(int key);
    void releaseKey(int key);
    void turnEncoder(int index, int steps);
    void moveSlider(int index, uint8_t value);

    // What the host has done so far.
    int polls() const { return m_polls; }
    // LED state 0-3 of all LEDs, -1 before the host set one.
    int ledState() const { return m_ledState; }
    bool backlight() const { return m_backlight; }
    // One line per command that changed the console, for a log; cleared by
    // the call.
    std::vector<std::string> takeNotes();

  private:
    std::vector<uint8_t> answer(uint8_t code, const std::vector<uint8_t>& payload, bool& replies);
    std::vector<uint8_t> pollReply() const;
    void keyEntry(uint8_t code);

    std::vector<uint8_t> m_input;
    uint8_t m_status;
    int m_polls = 0;
    int m_ledState = -1;
    bool m_backlight = false;
    uint8_t m_encoderStamp = 0;
    std::array<uint8_t, kEncoders> m_encoders;
    uint8_t m_sliderStamp = 0;
    std::array<uint8_t, kSliders> m_sliders{};
    uint8_t m_keyStamp = 0;
    uint8_t m_keyCode = 0;
    std::vector<std::string> m_notes;
};

}  // namespace vrk::consolesim
