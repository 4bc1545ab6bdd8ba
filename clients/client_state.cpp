#include "clients/client_state.h"

namespace clients {

TClientsSession ClientsSession;

} // namespace clients
