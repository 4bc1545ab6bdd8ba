#pragma once

#include <QByteArray>

namespace notary {

// The PIN of the key container: asked on the terminal without echo when the
// standard input is one; otherwise one line read from the descriptor that
// TARVO_PIN_FD names. Never from the command line or the environment's value.
// The caller wipes what it gets.
QByteArray ReadPin();

} // namespace notary
