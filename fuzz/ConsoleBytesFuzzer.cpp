// Bytes from the scanner console over a pseudo-terminal, as a faulty or
// hostile device on the serial line may send them: the console's end of the
// link sends each command, the fuzzer's bytes come back as the reply (raw, or
// framed with the right sequence number and code so that the payload reaches
// the poll decoding), and the poll replies that pass go through the event
// decoder.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ConsolePort.h"
#include "ConsoleProtocol.h"
#include "EventDecoder.h"
#include "SerialDevicePath.h"

namespace {

using namespace vrk::console;

// The master side of a pseudo-terminal and the console port on its slave.
struct Link {
    Link() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[64] = {};
        int number = 0;
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0 ||
            std::sscanf(name, "/dev/pts/%d", &number) != 1) {
            std::abort();
        }
        // Held open and raw, so that nothing is echoed back to the port.
        slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (slaveHold < 0 || tcgetattr(slaveHold, &settings) != 0) {
            std::abort();
        }
        cfmakeraw(&settings);
        tcsetattr(slaveHold, TCSANOW, &settings);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        setenv(kSerialPatternVariable, "/dev/pts/%d", 1);
        if (!port.open(number + 1)) {
            std::abort();
        }
    }
    // Drops what the port sent, so that the terminal's buffer never fills.
    void discardSent() const {
        uint8_t buffer[256];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    }
    void send(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
    }

    int master = -1;
    int slaveHold = -1;
    ConsolePort port;
};

Link& link() {
    static Link* const made = new Link;
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Link& l = link();
    EventDecoder decoder;
    for (int round = 0; round < 8 && in.remaining_bytes() > 0; ++round) {
        const uint8_t command =
            in.PickValueInArray({kPollInput, kStatusQuery, kReadinessQuery, kSetOutput});
        const uint8_t replyLength = in.ConsumeIntegralInRange<uint8_t>(1, kPollReplyLength + 2);
        const bool framed = in.ConsumeBool();
        std::vector<uint8_t> bytes =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        l.discardSent();
        if (!l.port.sendFrame(command, nullptr, 0)) {
            continue;
        }
        if (framed) {
            bytes = buildFrame(l.port.sequence(), replyCodeOf(command), bytes.data(),
                               static_cast<uint8_t>(bytes.size()));
        }
        l.send(bytes);
        std::vector<uint8_t> reply(replyLength, 0);
        if (l.port.receiveReply(replyCodeOf(command), reply.data(), replyLength, 2) &&
            command == kPollInput && replyLength == kPollReplyLength) {
            decoder.decode(decodePollReply(reply.data()), std::chrono::steady_clock::now());
        }
    }
    l.discardSent();
    return 0;
}
