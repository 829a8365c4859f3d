#include <dolvik/dolvik.h>

#include <new>

#include "ConsoleLink.h"

namespace {

// The one link of the process. Not guarded: constructing and destroying
// dolvik instances must not overlap with other calls on the class.
ConsoleLink* g_link = nullptr;

}  // namespace

dolvik::dolvik() {
    // The link a later instance replaces can no longer be reached by anyone;
    // release it, so that its reader stops and its port is free again.
    ConsoleLink::release(g_link);
    g_link = new (std::nothrow) ConsoleLink();
}

dolvik::dolvik(const dolvik&) {}

dolvik& dolvik::operator=(const dolvik&) {
    return *this;
}

dolvik::~dolvik() {
    ConsoleLink::release(g_link);
    g_link = nullptr;
}

bool dolvik::connect(int port) {
    return g_link != nullptr && g_link->connect(port);
}

bool dolvik::close() {
    return g_link != nullptr && g_link->close();
}

bool dolvik::isConnected() const {
    return g_link != nullptr && g_link->isOpen();
}

void dolvik::setCallback(dolvikCallback callback, void* user) {
    if (g_link != nullptr) {
        g_link->setCallback(callback, user);
    }
}

void dolvik::setAllLEDs(dolvikLED state) {
    if (g_link != nullptr) {
        g_link->setAllLEDs(state);
    }
}

void dolvik::setBacklight(bool on) {
    if (g_link != nullptr) {
        g_link->setBacklight(on);
    }
}

void dolvik::getTgc(char* tgc) {
    if (g_link != nullptr) {
        g_link->getTgc(tgc);
    }
}
