/*
 * Default answers for an area: reads it does not override report no answer, window reads give all
 * ones, and writes are ignored, so an area overrides only the addresses it claims.
 */
#include <vrk_board/BoardArea.h>

namespace vrk::board {

BoardArea::~BoardArea() = default;

bool BoardArea::readRegister(BoardState&, RegisterKey, uint32_t&) {
    return false;
}
void BoardArea::registerWritten(BoardState&, RegisterKey, uint32_t, uint32_t) {}
bool BoardArea::readLocalConfig(BoardState&, uint32_t, uint32_t&) {
    return false;
}
void BoardArea::localConfigWritten(BoardState&, uint32_t, uint32_t, uint32_t) {}
// All ones is what a window read returns when no area supplies its own value.
uint32_t BoardArea::readWindow(BoardState&, uint32_t, uint32_t) {
    return 0xFFFFFFFF;
}
void BoardArea::writeWindow(BoardState&, uint32_t, uint32_t, uint32_t) {}
void BoardArea::controlWordWritten(BoardState&, uint32_t, uint32_t) {}
void BoardArea::configDataWritten(BoardState&, uint32_t) {}

}  // namespace vrk::board
